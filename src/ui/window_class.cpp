// Registers the main window's class and creates the window, hidden and
// centred on the screen's work area.
#include "ui/main_window.h"

namespace {
constexpr char WindowTitle[] = "升級更新程式                         ";
constexpr int WindowWidth = 600;
constexpr int WindowHeight = 405;
}  // namespace

bool RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "PATCHICON");
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // No brush: the window procedure paints its own background.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszClassName = MainWindowClass;
    return RegisterClassA(&windowClass) != 0;
}

HWND CreateMainWindow(HINSTANCE instance)
{
    // Integer division truncates toward zero, as the centring requires.
    const int left = (GetSystemMetrics(SM_CXFULLSCREEN) - WindowWidth) / 2;
    const int top = (GetSystemMetrics(SM_CYFULLSCREEN) - WindowHeight) / 2;
    return CreateWindowExA(0, MainWindowClass, WindowTitle, WS_CAPTION | WS_SYSMENU, left, top,
                           WindowWidth, WindowHeight, nullptr, nullptr, instance, nullptr);
}
