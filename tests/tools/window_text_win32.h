// The text of a window or control, as Big5 bytes: read in-process by the
// window and message tests, and from another process by the end-to-end
// driver.
#pragma once

#include <windows.h>

#include <string>

// Through WM_GETTEXT as UTF-16, which Wine also carries across processes,
// converted by code page 950 whatever the reader's own; at most 4095
// characters.
std::string WindowText(HWND window);
// The same for a text of any length (a long description's pane): a buffer
// as large as WM_GETTEXTLENGTH says, twice over, since across processes it
// may count characters where the text has bytes.
std::string LongWindowText(HWND window);
