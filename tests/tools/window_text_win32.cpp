// Reading a window's text; see window_text_win32.h.
#include "tests/tools/window_text_win32.h"

std::string WindowText(HWND window)
{
    char buffer[4096] = {};
    const LRESULT length = SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}
