// Reading, writing and measuring control texts.
#include <algorithm>
#include <array>
#include <string>

#include "base/message_pump.h"
#include "support/wide_calls_win32.h"
#include "ui/main_window.h"
#include "ui/window_parts.h"

namespace {
constexpr int ControlTextLimit = 998;  // WM_GETTEXT limit, zero byte included
}

// Drops the ".\" of a folder relative to the current one, so the field
// shows a bare name; "." alone stays. Drains so the change shows at once.
void SetControlText(HWND control, std::string_view text)
{
    if (text.size() >= 2 && text[0] == '.' && text[1] == '\\') text.remove_prefix(2);
    (void)SendTextMessage(control, WM_SETTEXT, 0, text);
    DrainMessages();
}

std::string GetControlText(HWND control)
{
    return WindowTextOf(control, ControlTextLimit);
}

int TextWidth(std::string_view text, HFONT font)
{
    HWND window = MainWindowHandle();
    HDC dc = GetDC(window);
    if (dc == nullptr) return 0;
    HGDIOBJ original = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    if (OnNtFamily()) {
        const std::wstring wide = WideFromText(text);
        GetTextExtentPoint32W(dc, wide.data(), static_cast<int>(wide.size()), &size);
    } else {
        GetTextExtentPointA(dc, text.data(), static_cast<int>(text.size()), &size);
    }
    if (original != nullptr) SelectObject(dc, original);
    ReleaseDC(window, dc);
    return size.cx;
}

// In the font of the target-folder field: the system font (a fresh
// context's), or the field's own where the system font has no Chinese.
int TextWidth(std::string_view text)
{
    return TextWidth(text, Fonts().Field);
}
