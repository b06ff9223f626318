// Where the applier uses the system's wide calls: which family of Windows it
// runs on (95/98/Me, whose registry keeps text in the code page, have the
// wide calls only as stubs that fail, and move files at the next start
// through WININIT.INI), and text of the code page as the wide calls take it.
#pragma once

#include <windows.h>

#include <string>

// GetVersion sets its high bit on 95/98/Me.
inline bool OnNtFamily()
{
    return (GetVersion() & 0x80000000) == 0;
}

// The conversion the ANSI calls make of their text.
inline std::wstring WideFromCodePage(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return wide;
}
