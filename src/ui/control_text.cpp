// Reading, writing and measuring control texts.
#include <algorithm>
#include <array>
#include <string>

#include "base/message_pump.h"
#include "ui/main_window.h"

namespace {
constexpr int ControlTextLimit = 998;  // WM_GETTEXT limit, zero byte included
}

// Drops the ".\" of a folder relative to the current one, so the field
// shows a bare name; "." alone stays. Drains so the change shows at once.
void SetControlText(HWND control, std::string_view text)
{
    if (text.size() >= 2 && text[0] == '.' && text[1] == '\\') text.remove_prefix(2);
    const std::string shown(text);
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    DrainMessages();
}

std::string GetControlText(HWND control)
{
    std::array<char, ControlTextLimit> buffer{};
    const LRESULT copied = SendMessageA(control, WM_GETTEXT, buffer.size(),
                                        reinterpret_cast<LPARAM>(buffer.data()));
    if (copied <= 0) return {};
    return std::string(buffer.data(), std::min<size_t>(copied, buffer.size() - 1));
}

// No font is selected into the fresh context, so this measures in the
// system font, the font of the target-folder field.
int TextWidth(std::string_view text)
{
    HWND window = MainWindowHandle();
    HDC dc = GetDC(window);
    if (dc == nullptr) return 0;
    SIZE size{};
    GetTextExtentPointA(dc, text.data(), static_cast<int>(text.size()), &size);
    ReleaseDC(window, dc);
    return size.cx;
}
