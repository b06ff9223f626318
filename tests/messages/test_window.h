// A hidden top-level window for the tests of this folder: owner of message
// boxes and parent of the log's list box. It counts the WM_APP messages it
// is sent, to show that queued messages were dispatched.
#pragma once

#include <windows.h>

namespace test_window {

inline int AppMessages = 0;

inline LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        ++AppMessages;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Null on failure.
inline HWND CreateHost()
{
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QrvMessagesTestHost";
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExA(0, "QrvMessagesTestHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

}  // namespace test_window
