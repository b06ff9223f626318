// The handles of the main window and its controls, for the parts that own
// boxes, print into the list or write into the field.
#include "ui/main_window.h"
#include "ui/window_parts.h"

namespace {
HWND mainWindow = nullptr;
MainControls controls;
}

HWND MainWindowHandle() { return mainWindow; }
void SetMainWindowHandle(HWND window) { mainWindow = window; }
const MainControls& Controls() { return controls; }
MainControls& EditableControls() { return controls; }
