// The handles of the main window and its controls, for the parts that own
// boxes, print into the list or write into the field.
#include "base/session.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

namespace {
MainControls controls;
}

HWND MainWindowHandle() { return static_cast<HWND>(Session.MainWindow); }
void SetMainWindowHandle(HWND window) { Session.MainWindow = window; }

void SetPackageToApply(const LoadedPackage* package)
{
    SetWindowLongPtrA(MainWindowHandle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(package));
}
const MainControls& Controls() { return controls; }
MainControls& EditableControls() { return controls; }
