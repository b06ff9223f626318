// Switches the window between busy (an apply run is active) and idle. The
// flag changes first: the caption change drains messages, and commands that
// arrive then must already see the new state.
#include "base/session.h"
#include "ui/main_window.h"

void SetBusy(BusyState state)
{
    const MainControls& c = Controls();
    if (state == BusyState::Busy) {
        Session.BusyFlag = true;
        SetControlText(c.Exit, "結束 ");
        EnableWindow(c.Exit, FALSE);
        EnableWindow(c.Apply, FALSE);
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        return;
    }
    Session.BusyFlag = false;
    SetControlText(c.Exit, "結束(&E)");
    EnableWindow(c.Exit, TRUE);
    // Only here: typing into an empty field does not enable Apply by itself.
    EnableWindow(c.Apply, GetControlText(c.TargetField).empty() ? FALSE : TRUE);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}
