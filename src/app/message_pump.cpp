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
