// The Apply action: one apply run with the window made busy around it.
#include "base/session.h"
#include "messages/output_log.h"
#include "ui/main_window.h"
#include "ui/restart_offer.h"
#include "ui/run_report.h"

ResultCode ApplyAction(const std::string& targetText)
{
    // A run now would disturb the staged files that the moves scheduled for
    // the next start still need: say so again and offer the restart.
    if (Session.RestartPending) {
        Session.LastOutcome = OfferRestart({});
        return *Session.LastOutcome;
    }
    const auto* package = reinterpret_cast<const LoadedPackage*>(GetWindowLongPtrA(MainWindowHandle(), GWLP_USERDATA));
    if (package == nullptr) return ResultCode::NotAPackage;

    const MainControls& c = Controls();
    SetBusy(BusyState::Busy);
    ResetLog();
    EnableWindow(c.Browse, FALSE);
    EnableWindow(c.TargetField, FALSE);

    const ResultCode result = RunAndReport(*package, targetText, [](const std::string& folder) {
        SetControlText(Controls().TargetField, folder);
    });
    if (result == ResultCode::Ok && !Session.CheckOnly) {
        // Applied: nothing is left to apply, so Apply stays hidden for good.
        ShowWindow(c.Apply, SW_HIDE);
    } else if (result != ResultCode::Ok) {
        // The run printed its own error; let the user pick another target.
        EnableWindow(c.Browse, TRUE);
        EnableWindow(c.TargetField, TRUE);
    }
    SetBusy(BusyState::Idle);
    return result;
}
