// Reading a window's text; see window_text_win32.h.
#include "tests/tools/window_text_win32.h"

std::string WindowText(HWND window)
{
    // As UTF-16, converted to Big5 here: the ANSI form would pass through
    // the code page of the reading process, which need not be 950.
    wchar_t wide[4096] = {};
    const LRESULT length = SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(wide));
    if (length <= 0) return {};
    char narrow[8192] = {};
    const int bytes =
        WideCharToMultiByte(950, 0, wide, static_cast<int>(length), narrow, sizeof narrow, nullptr, nullptr);
    return std::string(narrow, bytes > 0 ? static_cast<size_t>(bytes) : 0);
}

std::string LongWindowText(HWND window)
{
    const LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    std::string buffer(static_cast<size_t>(length) * 2 + 1, '\0');
    const LRESULT got = SendMessageA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buffer;
}
