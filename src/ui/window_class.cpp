// Registers the main window's class and creates the window, hidden and
// centred on the screen's work area.
#include "ui/main_window.h"

#include "support/wide_calls_win32.h"

namespace {
constexpr char WindowTitle[] = "升級更新程式                         ";
constexpr int WindowWidth = 600;
constexpr int WindowHeight = 405;
}  // namespace

// On the NT family the class is a wide one, so that the window and its
// controls hold UTF-16 whatever the system's code page.
bool RegisterMainWindowClass(HINSTANCE instance)
{
    if (OnNtFamily()) {
        const std::wstring className = WideFromText(MainWindowClass);
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = MainWindowProc;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, L"PATCHICON");
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = nullptr;
        windowClass.lpszClassName = className.c_str();
        return RegisterClassW(&windowClass) != 0;
    }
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
    if (OnNtFamily()) {
        return CreateWindowExW(0, WideFromText(MainWindowClass).c_str(), WideFromText(WindowTitle).c_str(),
                               WS_CAPTION | WS_SYSMENU, left, top, WindowWidth, WindowHeight, nullptr, nullptr,
                               instance, nullptr);
    }
    return CreateWindowExA(0, MainWindowClass, WindowTitle, WS_CAPTION | WS_SYSMENU, left, top,
                           WindowWidth, WindowHeight, nullptr, nullptr, instance, nullptr);
}
