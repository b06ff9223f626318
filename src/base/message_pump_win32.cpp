// DrainMessages and the message loop: let the window repaint and take the
// close request while an apply run works on the same thread, and route the
// keys the window as a whole answers to it from whichever control has the
// focus.
#include "base/message_pump.h"

#include <windows.h>

#include "support/wide_calls_win32.h"

namespace {

// Alt with a character, and Tab, belong to the top-level window: a control
// with the focus would otherwise swallow them. Alt+Space stays with the
// control, whose default handling opens the system menu.
bool IsWindowKey(const MSG& msg)
{
    if (msg.message == WM_SYSCHAR) return msg.wParam != ' ';
    return msg.message == WM_KEYDOWN && msg.wParam == VK_TAB;
}

// In the form of the window's class (a wide one on the NT family), so that
// typed characters reach the field whole.
void Dispatch(const MSG& msg)
{
    if (OnNtFamily()) {
        DispatchMessageW(&msg);
    } else {
        DispatchMessageA(&msg);
    }
}

bool PeekAny(MSG& msg)
{
    if (OnNtFamily()) return PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
    return PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
}

void DispatchThreadMessage(MSG& msg)
{
    if (msg.hwnd != nullptr && IsWindowKey(msg)) {
        HWND top = GetAncestor(msg.hwnd, GA_ROOT);
        if (top != nullptr) msg.hwnd = top;
        // No translation: a Tab key would also bring a tab character.
        Dispatch(msg);
        return;
    }
    TranslateMessage(&msg);
    Dispatch(msg);
}

}  // namespace

void DrainMessages()
{
    MSG msg;
    while (PeekAny(msg)) {
        if (msg.message == WM_QUIT) {
            // The quit message belongs to the main loop: taken here, it would
            // leave GetMessageA waiting for ever after the window is gone.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        DispatchThreadMessage(msg);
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

int RunMessageLoop()
{
    MSG msg{};
    while ((OnNtFamily() ? GetMessageW(&msg, nullptr, 0, 0) : GetMessageA(&msg, nullptr, 0, 0)) > 0)
        DispatchThreadMessage(msg);
    return static_cast<int>(msg.wParam);
}
