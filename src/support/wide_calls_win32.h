// Where the applier uses the system's wide calls: which family of Windows it
// runs on (95/98/Me, whose registry keeps text in the code page, have the
// wide calls only as stubs that fail, and move files at the next start
// through WININIT.INI), and the applier's text as the wide calls take it.
// On the NT family every text of the applier is Big5 (with the escapes of
// support/code_page_950.h for what Big5 lacks) and meets the system only as
// UTF-16, whatever its code page; on 95/98/Me it is the code page's, through
// the ANSI calls, as there is no other way.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// GetVersion sets its high bit on 95/98/Me. Asked once per process: every
// text of the run must take the same form.
inline bool OnNtFamily()
{
    static const bool nt = (GetVersion() & 0x80000000) == 0;
    return nt;
}

// The applier's text (Big5, escapes read) as UTF-16; what is no character
// becomes U+FFFD.
std::wstring WideFromText(std::string_view text);
// UTF-16 from the system as the applier's text.
std::string TextFromWide(std::wstring_view wide);

// MessageBox with the applier's texts, in the family's form.
int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT style);
// A message that carries the applier's text in its lParam (WM_SETTEXT,
// LB_ADDSTRING), in the family's form.
LRESULT SendTextMessage(HWND window, UINT message, WPARAM wParam, std::string_view text);
// A control's text (WM_GETTEXT) of at most limit - 1 characters, as the
// applier's text.
std::string WindowTextOf(HWND window, size_t limit);
