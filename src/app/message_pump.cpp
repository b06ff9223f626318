// DrainMessages: lets the window repaint and take the close request while an
// apply run works on the same thread.
#include "app/message_pump.h"

#include <windows.h>

void DrainMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void DrainMessagesSometimes()
{
    // Often enough to repaint and take the close request without visible lag.
    constexpr DWORD DrainInterval = 50;  // milliseconds
    static DWORD lastDrain = 0;
    const DWORD now = GetTickCount();
    // Unsigned difference: correct across the tick counter's wrap.
    if (now - lastDrain < DrainInterval) return;
    lastDrain = now;
    DrainMessages();
}
