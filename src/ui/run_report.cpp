// An apply run with its report: log file heading and closing, the restart
// offer, and the outcome kept for the exit code.
#include "ui/run_report.h"

#include "base/run_state.h"
#include "messages/log_file.h"
#include "messages/outcomes.h"
#include "messages/output_log.h"
#include "support/file_ops.h"
#include "ui/restart_offer.h"

namespace {

std::string ModeText()
{
    std::string mode = State.Silent ? "無人值守 (/S)" : "視窗";
    if (State.CheckOnly) mode += ", 只檢查 (/check)";
    if (State.Restart == RestartPolicy::Never) mode += ", 不重新開機 (/norestart)";
    if (State.Restart == RestartPolicy::Force) mode += ", 需要時重新開機 (/forcerestart)";
    return mode;
}

}  // namespace

void LogHeadingOfRun(const LoadedPackage* package, const std::string& targetText)
{
    LogRunStart({.PackagePath = State.PackagePath,
                 .Description = package ? package->Description : std::string(),
                 .TargetFolder = FullPathOf(targetText),
                 .Mode = ModeText()});
}

ResultCode RunAndReport(const LoadedPackage& package, const std::string& targetText, ShowFolder showFolder)
{
    LogHeadingOfRun(&package, targetText);
    ApplyRun run(package, targetText);
    ResultCode result = ExecuteApplyRun(run, showFolder);
    if (result == ResultCode::FileInUse) result = OfferRestart(run.WaitingNames);
    if (result == ResultCode::Ok && !State.CheckOnly) PrintMessage(ResultCode::AppliedOk);
    EndLogFileLine();
    LogRunEnd(ExitCodeOf(result), State.CheckOnly);
    State.LastOutcome = result;
    return result;
}
