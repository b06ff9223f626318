// The exit codes of run outcomes, and the log file's words for them.
#include "messages/outcomes.h"

// Many result codes fold into one exit code, so the cause is lost here: FolderMissing and
// VersionNotAccepted both leave as 1605, and OutcomeText can then word only what the group shares.
ExitCode ExitCodeOf(ResultCode outcome)
{
    switch (outcome) {
    case ResultCode::Ok: return ExitCode::Done;
    case ResultCode::FileInUse: return ExitCode::RestartStarted;
    case ResultCode::RestartNotDone: return ExitCode::RestartNeeded;
    case ResultCode::UserAbort: return ExitCode::UserStopped;
    case ResultCode::FolderMissing:
    case ResultCode::NotThisProgram:
    case ResultCode::VersionNotAccepted:
    case ResultCode::RequiredFileFailed:
    case ResultCode::InstallPathMissing: return ExitCode::NotInstalled;
    case ResultCode::RestartFirst:
    case ResultCode::OtherUpgradeUnfinished:
    case ResultCode::FolderBeingUpgraded: return ExitCode::Busy;
    case ResultCode::Usage: return ExitCode::Usage;
    case ResultCode::DamagedPackage:
    case ResultCode::BadEntryPointer:
    case ResultCode::NotAPackage:
    case ResultCode::CannotOpenPackage:
    case ResultCode::UnreadablePackage: return ExitCode::Damaged;
    // Every result code without a case above ends as 1603, whose log line says the folder still
    // holds the old version; a new code for which that is untrue needs its own case.
    default: return ExitCode::Failed;
    }
}

// The views point at string literals, so they stay valid after the call. checkOnly changes the
// wording of Done alone.
std::string_view OutcomeText(ExitCode code, bool checkOnly)
{
    switch (code) {
    case ExitCode::Done: return checkOnly ? "檢查通過: 此升級檔可以套用，資料夾未更改" : "升級完成: 資料夾已是新版本";
    case ExitCode::Usage: return "命令列語法錯誤，未執行升級";
    case ExitCode::Damaged: return "升級檔已損壞或無法建立視窗，未更改任何檔案";
    case ExitCode::UserStopped: return "使用者中斷: 資料夾仍是原來的版本";
    case ExitCode::Failed: return "升級失敗: 資料夾仍是原來的版本";
    case ExitCode::NotInstalled: return "資料夾中沒有此升級檔所能更新的版本";
    case ExitCode::Busy: return "另一升級作業正在進行或尚未完成，或需先重新開機";
    case ExitCode::RestartStarted: return "升級完成，已開始重新開機以更換其餘檔案";
    case ExitCode::RestartNeeded: return "升級將在下次開機時完成 (需要重新開機)";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "";
}
