// One apply run: the target folders are resolved, then every folder section
// is walked once per pass, each pass handing every entry to its action:
// check (build everything), commit, registry changes, and after a failure
// either the moves at the next start (a file in use) or the rollback;
// clean-up ends every run that got as far as the check pass, except one
// that left moves for the next start.
#include "engine/apply_run.h"

#include "base/run_state.h"
#include "engine/check_pass.h"
#include "engine/commit.h"
#include "engine/deferred.h"
#include "engine/folder_resolution.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "engine/registry_changes.h"
#include "messages/output_log.h"
#include "package/entry_names.h"
#include "package/loader.h"

namespace {

// Whether the record that did not read was refused for a name that escapes
// the folder: the reader reads a name whole before it judges it, and stops
// there. Such a package is damaged, not a bad entry pointer.
bool RefusedForItsName()
{
    const CurrentEntry& entry = State.Entry;
    if (!entry.Name.empty() && !IsSafeRelativeName(entry.Name)) return true;
    for (int i = 0; i < entry.VariantCount && i < MaxVariants; ++i) {
        const std::string& source = entry.Variants[static_cast<size_t>(i)].SourceName;
        if (!source.empty() && !IsSafeRelativeName(source)) return true;
    }
    return false;
}

// A run whose commit met a file in use, its registry values set: the
// entries committed so far stay committed, and the moves of the others are
// scheduled, with the removal of the folders they empty and of the scratch
// folders behind them. The staged files are their sources: no clean-up,
// and the question box is the only report. The journal ends once the moves
// are written, so that a kill before then is finished by the next start.
// 41 when the moves could not be written: the run is then rolled back.
ResultCode LeaveTheRestToTheNextStart()
{
    (void)ForEachFolder(DeferEntry, PassMode::ContinueAfterError);
    (void)ForEachFolder(PruneAtRestartEntry, PassMode::ContinueAfterError);
    for (int i = 0; i <= State.LastFolderIndex; ++i) ScheduleScratchRemoval(State.Folders[i].ScratchFolder);
    if (!WriteScheduledMoves()) {
        (void)ForEachFolder(UndeferEntry, PassMode::ContinueAfterError);
        return ResultCode::RegistryDenied;
    }
    (void)ForEachFolder(FinishCommittedEntry, PassMode::ContinueAfterError);
    EndJournals();
    return ResultCode::Ok;
}

}  // namespace

ResultCode ForEachEntry(int folderIndex, EntryAction action)
{
    FolderSlot& folder = State.Folders[folderIndex];
    if (folder.ScratchFolder.empty()) {
        const ResultCode made = CreateScratchFolder(State.CurrentFolder, folder.ScratchFolder);
        if (made != ResultCode::Ok) return made;
    }
    for (;;) {
        uint8_t kind = 0;
        if (!ReadEntryRecord(kind)) return RefusedForItsName() ? ResultCode::DamagedPackage : ResultCode::BadEntryPointer;
        if (kind == static_cast<uint8_t>(EntryKind::EndOfSection)) return ResultCode::Ok;
        const ResultCode result = action(folderIndex, static_cast<EntryKind>(kind));
        State.EntryOrdinal += 1;
        if (result != ResultCode::Ok) return result;
    }
}

ResultCode ForEachFolder(EntryAction action, PassMode mode)
{
    ResultCode firstError = ResultCode::Ok;
    State.EntryOrdinal = 0;
    for (int i = 0; i <= State.LastFolderIndex; ++i) {
        SeekTo(State.PayloadFile, State.Folders[i].SectionStart);
        if (mode == PassMode::StopAtFirstError && State.AbortFlag) return ResultCode::UserAbort;
        // An empty or escaping name would put the backup copies onto the
        // installed files themselves, or outside the folder; a name the
        // engine uses would put them among its own files.
        if (!ReadPayloadString(State.BackupFolderName) || !IsSafeRelativeName(State.BackupFolderName) ||
            IsReservedBackupFolderName(State.BackupFolderName)) {
            return ResultCode::DamagedPackage;
        }
        State.CurrentFolder = State.Folders[i].TargetFolder;
        const ResultCode result = ForEachEntry(i, action);
        if (result == ResultCode::Ok) continue;
        if (mode == PassMode::StopAtFirstError) return result;
        if (firstError == ResultCode::Ok) firstError = result;
    }
    return firstError;
}

ResultCode ExecuteApplyRun(ShowFolder showFolder)
{
    PrintMessage(ResultCode::CheckingPackage);
    std::string folderToShow;
    ResultCode result = ResolveTargetFolders(folderToShow);
    if (result != ResultCode::Ok) {
        PrintMessage(result);
        return result;
    }
    if (showFolder != nullptr) showFolder(folderToShow);
    // Files of the folder that an earlier run left for the next start would
    // change under this run, and its moves would undo this one's: the
    // restart comes first.
    for (int i = 0; i <= State.LastFolderIndex; ++i) {
        if (MovesPendingIn(State.Folders[i].TargetFolder)) {
            PrintMessage(ResultCode::RestartFirst);
            return ResultCode::RestartFirst;
        }
    }
    // A run of this package that was killed is finished first. One that had
    // got past its check pass is finished forward, and that completes the
    // upgrade: running the passes again would move the files it added into
    // the backup folder as if they were older versions. One that cannot be
    // finished now stops this run before anything else changes.
    ResultCode blockedBy = ResultCode::Ok;
    switch (RecoverInterruptedRuns(blockedBy)) {
    case Recovery::Finished: return ResultCode::Ok;
    case Recovery::Deferred:
        // As a run that deferred files: the question box is the report.
        State.RestartPending = true;
        return RestartOffer();
    case Recovery::Blocked: PrintMessage(blockedBy); return blockedBy;
    case Recovery::None:
    case Recovery::Undone: break;
    }

    result = BeginJournals();
    if (result == ResultCode::Ok) result = ForEachFolder(BuildEntry, PassMode::StopAtFirstError);
    if (result == ResultCode::Ok) result = MarkJournalsCommitted();
    if (result != ResultCode::Ok) {
        PrintMessage(result);
    } else {
        State.BackupCount = 0;
        State.CommitMoves.clear();
        result = ForEachFolder(CommitEntry, PassMode::StopAtFirstError);
        const bool inUse = result == ResultCode::FileInUse;
        // With files in use the values are set too: they are new once the
        // restart has moved the files, as installers do for files replaced
        // at restart, so that the folder and the registry end new together.
        if (result == ResultCode::Ok || inUse) result = ForEachFolder(ApplyRegistryBlock, PassMode::StopAtFirstError);
        if (inUse && result == ResultCode::Ok) {
            result = LeaveTheRestToTheNextStart();
            if (result == ResultCode::Ok) {
                // Set before the question: a later run in this process would
                // rebuild or remove the staged files that the moves need.
                State.RestartPending = true;
                return RestartOffer();
            }
        }
        if (result != ResultCode::Ok) {
            PrintMessage(result);
            MarkJournalsRollingBack();
            (void)ForEachFolder(RollbackEntry, PassMode::ContinueAfterError);
            RestoreJournaledValues();
            MarkJournalsRolledBack();
        } else {
            (void)ForEachFolder(FinishCommittedEntry, PassMode::ContinueAfterError);
        }
    }
    (void)ForEachFolder(CleanUpEntry, PassMode::ContinueAfterError);
    EndJournals();
    return result;
}
