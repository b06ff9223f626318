// The items of a Win32 list box, as Big5 bytes: the applier's output log
// read in-process by the engine, message and window tests, and from
// another process by the end-to-end driver.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A list box of this process, read with the ANSI messages.
std::vector<std::string> ListBoxItems(HWND list);
// Another process's list box, read as UTF-16 (Wine's cross-process
// LB_GETTEXT ignores the ANSI form) and converted to Big5.
std::vector<std::string> OtherProcessListBoxItems(HWND list);
