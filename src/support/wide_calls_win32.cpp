// The conversions between the applier's text and the wide calls, and the
// few calls with text that several layers make, each in the family's form.
#include "support/wide_calls_win32.h"

#include <algorithm>

#include "support/code_page_950.h"
#include "support/text.h"

// On the NT family every text is Big5, whatever the system's code page; on
// 95/98/Me the ANSI code page decides, as it does for the file system.
bool IsLeadByte(unsigned char byte)
{
    return OnNtFamily() ? IsBig5LeadByte(byte) : IsDBCSLeadByteEx(CP_ACP, byte) != FALSE;
}

std::wstring WideFromText(std::string_view text)
{
    std::u16string units;
    (void)Utf16FromBig5(text, units, Escapes::Read);
    return std::wstring(units.begin(), units.end());
}

std::string TextFromWide(std::wstring_view wide)
{
    return Big5FromUtf16(std::u16string(wide.begin(), wide.end()));
}

int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT style)
{
    if (OnNtFamily()) return MessageBoxW(owner, WideFromText(text).c_str(), WideFromText(caption).c_str(), style);
    return MessageBoxA(owner, std::string(text).c_str(), std::string(caption).c_str(), style);
}

LRESULT SendTextMessage(HWND window, UINT message, WPARAM wParam, std::string_view text)
{
    if (OnNtFamily())
        return SendMessageW(window, message, wParam, reinterpret_cast<LPARAM>(WideFromText(text).c_str()));
    return SendMessageA(window, message, wParam, reinterpret_cast<LPARAM>(std::string(text).c_str()));
}

std::string WindowTextOf(HWND window, size_t limit)
{
    if (OnNtFamily()) {
        std::wstring buffer(limit, L'\0');
        const LRESULT copied = SendMessageW(window, WM_GETTEXT, limit, reinterpret_cast<LPARAM>(buffer.data()));
        if (copied <= 0) return {};
        return TextFromWide(std::wstring_view(buffer.data(), std::min<size_t>(static_cast<size_t>(copied), limit - 1)));
    }
    std::string buffer(limit, '\0');
    const LRESULT copied = SendMessageA(window, WM_GETTEXT, limit, reinterpret_cast<LPARAM>(buffer.data()));
    return copied <= 0 ? std::string() : buffer.substr(0, std::min<size_t>(static_cast<size_t>(copied), limit - 1));
}
