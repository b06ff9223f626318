// An apply run with its report: log file heading and closing, the restart
// offer, and the outcome kept for the exit code.
#include "ui/run_report.h"

#include "base/session.h"
#include "messages/log_file.h"
#include "messages/outcomes.h"
#include "messages/output_log.h"
#include "support/file_ops.h"
#include "ui/restart_offer.h"

namespace {

std::string ModeText()
{
    std::string mode = Session.Silent ? "無人值守 (/S)" : "視窗";
    if (Session.CheckOnly) mode += ", 只檢查 (/check)";
    if (Session.Restart == RestartPolicy::Never) mode += ", 不重新開機 (/norestart)";
    if (Session.Restart == RestartPolicy::Force) mode += ", 需要時重新開機 (/forcerestart)";
    return mode;
}

}  // namespace

void LogHeadingOfRun(const LoadedPackage* package, const std::string& targetText)
{
    LogRunStart({.PackagePath = Session.PackagePath,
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
    if (result == ResultCode::Ok && !Session.CheckOnly) PrintMessage(ResultCode::AppliedOk);
    EndLogFileLine();
    LogRunEnd(ExitCodeOf(result), Session.CheckOnly);
    Session.LastOutcome = result;
    return result;
}
