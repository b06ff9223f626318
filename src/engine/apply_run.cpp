// One apply run: the target folders are resolved, then every folder section
// is walked once per pass, each pass handing every entry to its action:
// check (build everything), commit, registry changes, and after a failure
// either the moves at the next start (a file in use) or the rollback;
// clean-up ends every run that got as far as the check pass, except one
// that left moves for the next start.
#include "engine/apply_run.h"

#include <utility>

#include "base/session.h"
#include "engine/check_pass.h"
#include "engine/commit.h"
#include "engine/deferred.h"
#include "engine/folder_claim.h"
#include "engine/folder_resolution.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "engine/recovery.h"
#include "engine/registry_changes.h"
#include "engine/scratch_folder.h"
#include "messages/outcomes.h"
#include "messages/output_log.h"
#include "package/entry_names.h"
#include "package/loader.h"

namespace {

// Points the messages at the run's folder and entry name while it lasts,
// and back at what they named before.
class NamedInMessages {
public:
    explicit NamedInMessages(const ApplyRun& run)
        : folder_(std::exchange(Session.RunFolder, &run.CurrentFolder)),
          entryName_(std::exchange(Session.RunEntryName, &run.Entry.Name))
    {
    }
    NamedInMessages(const NamedInMessages&) = delete;
    NamedInMessages& operator=(const NamedInMessages&) = delete;
    ~NamedInMessages()
    {
        Session.RunFolder = folder_;
        Session.RunEntryName = entryName_;
    }

private:
    const std::string* folder_;
    const std::string* entryName_;
};

// Whether the current patched or retired entry finds any file of its own in
// the folder: its name, or a source name of one of its variants.
ResultCode SurveyEntry(ApplyRun& run, int /*folderIndex*/, EntryKind kind)
{
    if (kind != EntryKind::PatchedFile && kind != EntryKind::RemovedFile) return ResultCode::Ok;
    const CurrentEntry& entry = run.Entry;
    bool found = FileExists(TargetPathOf(run, entry.Name));
    for (int i = 0; !found && kind == EntryKind::PatchedFile && i < entry.VariantCount && i < MaxVariants; ++i) {
        found = FileExists(TargetPathOf(run, entry.Variants[static_cast<size_t>(i)].SourceName));
    }
    return found ? ResultCode::NotThisProgram : ResultCode::Ok;
}

// A required file that no variant could be built for: either the folder is
// not the program's at all (none of the package's files are there), or it
// holds the program in a version this package does not accept, and the
// file that stopped the check pass is named.
ResultCode WhyNoSource(ApplyRun& run)
{
    const std::string failedName = run.Entry.Name;
    const std::string failedFolder = run.CurrentFolder;
    const bool anyFound = ForEachFolder(run, SurveyEntry, PassMode::StopAtFirstError) == ResultCode::NotThisProgram;
    run.Entry.Name = failedName;
    run.CurrentFolder = failedFolder;
    return anyFound ? ResultCode::VersionNotAccepted : ResultCode::NotThisProgram;
}

// After a commit pass: the registry pass, then the moves at the next start
// (a file in use), the rollback (a failure) or the end of the commit. 7 only
// when moves were left to the next start.
ResultCode FinishCommit(ApplyRun& run, ResultCode result)
{
    const bool inUse = result == ResultCode::FileInUse;
    // With files in use the values are set too: they are new once the
    // restart has moved the files, as installers do for files replaced at
    // restart, so that the folder and the registry end new together.
    if (result == ResultCode::Ok || inUse) result = ForEachFolder(run, ApplyRegistryBlock, PassMode::StopAtFirstError);
    if (inUse && result == ResultCode::Ok) {
        result = LeaveTheRestToTheNextStart(run);
        if (result == ResultCode::Ok) {
            // Set before the question: a later run in this process would
            // rebuild or remove the staged files that the moves need.
            Session.RestartPending = true;
            return ResultCode::FileInUse;
        }
    }
    if (result != ResultCode::Ok) {
        PrintMessage(result);
        MarkJournalsRollingBack(run);
        (void)ForEachFolder(run, RollbackEntry, PassMode::ContinueAfterError);
        RestoreJournaledValues(run);
        MarkJournalsRolledBack(run);
    } else {
        (void)ForEachFolder(run, FinishCommittedEntry, PassMode::ContinueAfterError);
    }
    return result;
}

// The passes of a run whose folders are resolved and whose interrupted
// predecessors are finished: check, commit and what follows it; clean-up
// last, except after moves were left to the next start. A check-only run
// stops after its check pass.
ResultCode RunPasses(ApplyRun& run)
{
    ResultCode result = BeginJournals(run);
    if (result == ResultCode::Ok) result = ForEachFolder(run, BuildEntry, PassMode::StopAtFirstError);
    if (result == ResultCode::Ok && Session.CheckOnly) {
        PrintMessage(ResultCode::CheckPassed);
    } else if (result == ResultCode::Ok) {
        result = MarkJournalsCommitted(run);
    }
    if (result != ResultCode::Ok) {
        PrintMessage(result);
        if (result == ResultCode::RequiredFileFailed) {
            result = WhyNoSource(run);
            PrintMessage(result);
        }
    } else if (!Session.CheckOnly) {
        run.BackupCount = 0;
        run.CommitMoves.clear();
        run.JournalFailure = ResultCode::Ok;
        result = FinishCommit(run, ForEachFolder(run, CommitEntry, PassMode::StopAtFirstError));
        // Moves were left to the next start: the caller says so.
        if (result == ResultCode::FileInUse) return result;
    }
    (void)ForEachFolder(run, CleanUpEntry, PassMode::ContinueAfterError);
    EndJournals(run);
    RemoveRunScratchFolders(run, result == ResultCode::Ok);
    return result;
}

}  // namespace

ResultCode ExecuteApplyRun(const LoadedPackage& package, const std::string& targetText, ShowFolder showFolder)
{
    ApplyRun run(package, targetText);
    return ExecuteApplyRun(run, showFolder);
}

namespace {

// A folder that is not there is never made: a mistyped path, or a switch
// taken for one, must not leave folders behind.
ResultCode EveryFolderExists(ApplyRun& run)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        if (IsDirectory(run.Folders[i].TargetFolder)) continue;
        run.CurrentFolder = run.Folders[i].TargetFolder;
        return ResultCode::FolderMissing;
    }
    return ResultCode::Ok;
}

// Whether a run that ended with result left the folder as it found it,
// so that the user may be told so.
bool LeftTheOldVersion(ResultCode result)
{
    switch (result) {
    case ResultCode::FolderMissing:
    case ResultCode::InstallPathMissing:
    case ResultCode::RestartFirst:
    case ResultCode::FolderBeingUpgraded:
    case ResultCode::OtherUpgradeUnfinished:
    case ResultCode::RecoveryUnfinished:
    case ResultCode::InterruptedRunWaiting: return false;
    default: break;
    }
    const ExitCode code = ExitCodeOf(result);
    return code != ExitCode::Done && code != ExitCode::RestartStarted && code != ExitCode::RestartNeeded;
}

// What stands in the way of any run in the resolved folders, before this
// one looks further: Ok, FolderBeingUpgraded (another run holds a folder:
// claims then holds none), RestartFirst, OtherUpgradeUnfinished.
ResultCode FoldersAreFree(ApplyRun& run, FolderClaims& claims)
{
    // Held until the run ends: another run in the folder would take this
    // one's journal for an interrupted run's.
    if (const ResultCode claimed = ClaimFolders(run, claims); claimed != ResultCode::Ok) return claimed;
    // Files of the folder that an earlier run left for the next start would
    // change under this run, and its moves would undo this one's: the
    // restart comes first.
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        if (MovesPendingIn(run.Folders[i].TargetFolder)) return ResultCode::RestartFirst;
    }
    // Another package's run that was killed in its commit will move files
    // when it is taken up: upgrading around it would have that spoil this.
    return OtherUpgradeWaits(run) ? ResultCode::OtherUpgradeUnfinished : ResultCode::Ok;
}

// A run of this package that was killed is finished first. One that had got
// past its check pass is finished forward, and that completes the upgrade:
// running the passes again would move the files it added into the backup
// folder as if they were older versions. One that cannot be finished now
// stops this run before anything else changes. A check-only run changes
// nothing, so it finishes nothing either.
ResultCode RecoverAndRun(ApplyRun& run)
{
    if (Session.CheckOnly) {
        if (!InterruptedRunWaits(run)) return RunPasses(run);
        PrintMessage(ResultCode::InterruptedRunWaiting);
        return ResultCode::InterruptedRunWaiting;
    }
    const RecoveryResult recovery = RecoverInterruptedRuns(run);
    switch (recovery.Outcome) {
    case RecoveryOutcome::Finished: return ResultCode::Ok;
    case RecoveryOutcome::Deferred:
        // As a run that deferred files: the caller says so.
        Session.RestartPending = true;
        return ResultCode::FileInUse;
    case RecoveryOutcome::Blocked:
        PrintMessage(recovery.BlockedBy);
        PrintMessage(ResultCode::RecoveryUnfinished);
        return ResultCode::RecoveryUnfinished;
    case RecoveryOutcome::None:
    case RecoveryOutcome::Undone: break;
    }
    return RunPasses(run);
}

ResultCode ResolveAndRun(ApplyRun& run, ShowFolder showFolder)
{
    PrintMessage(ResultCode::CheckingPackage);
    std::string folderToShow;
    ResultCode result = ResolveTargetFolders(run, folderToShow);
    if (result == ResultCode::Ok) result = EveryFolderExists(run);
    if (result != ResultCode::Ok) {
        PrintMessage(result);
        return result;
    }
    if (showFolder != nullptr) showFolder(folderToShow);
    FolderClaims claims;
    result = FoldersAreFree(run, claims);
    if (result != ResultCode::Ok) {
        PrintMessage(result);
        return result;
    }
    return RecoverAndRun(run);
}

}  // namespace

ResultCode ExecuteApplyRun(ApplyRun& run, ShowFolder showFolder)
{
    const NamedInMessages named(run);
    const ResultCode result = ResolveAndRun(run, showFolder);
    if (LeftTheOldVersion(result)) PrintMessage(ResultCode::NothingChanged);
    return result;
}
