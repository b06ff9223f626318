// Commit, rollback and clean-up of the entries of a folder section. The
// commit pass records, per entry in walk order, what it moved; the rollback
// pass walks the same entries in the same order and undoes exactly that.
// An older backup copy that a new one replaces is kept aside in the scratch
// folder until the run has succeeded, so that a rollback can bring it back.
#include "engine/commit.h"

#include <algorithm>
#include <utility>

#include "base/write_failure.h"
#include "engine/check_pass.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "package/entry_names.h"
#include "support/file_ops.h"
#include "support/text.h"

namespace {

// Why a journaled step of the commit was not taken: its journal line's
// failure when that was why, otherwise what a failed move means there.
ResultCode StepFailure(ApplyRun& run, ResultCode moveFailure)
{
    const ResultCode journal = std::exchange(run.JournalFailure, ResultCode::Ok);
    return journal != ResultCode::Ok ? journal : moveFailure;
}

// Adds to what the commit moved for the current entry: a commit that goes
// on behind an interrupted one adds its own moves to those taken over.
void RecordCommit(ApplyRun& run, uint8_t moves)
{
    if (moves == 0) return;
    const auto ordinal = static_cast<size_t>(run.EntryOrdinal);
    if (run.CommitMoves.size() <= ordinal) run.CommitMoves.resize(ordinal + 1, 0);
    if (run.CommitMoves[ordinal] == 0) run.BackupCount += 1;
    run.CommitMoves[ordinal] |= moves;
}

uint8_t CommittedMoves(const ApplyRun& run)
{
    const auto ordinal = static_cast<size_t>(run.EntryOrdinal);
    return ordinal < run.CommitMoves.size() ? run.CommitMoves[ordinal] : 0;
}

bool StagedByThisRun(const ApplyRun& run)
{
    const auto ordinal = static_cast<size_t>(run.EntryOrdinal);
    return ordinal < run.StagedByRun.size() && run.StagedByRun[ordinal] != 0;
}

ResultCode CommitNewFile(ApplyRun& run, int folderIndex, EntryKind kind)
{
    const CurrentEntry& entry = run.Entry;
    const std::string stagedPath = StagedPathOf(run, folderIndex, entry.Name);
    const std::string targetPath = TargetPathOf(run, entry.Name);
    MakeParentFolders(targetPath);

    // Nothing staged: already up to date, or an optional file skipped. A
    // file at the staged path that this run did not make is not ours to
    // move; one that it made and that has gone is a failure, never "up to
    // date".
    if (StagedByThisRun(run)) {
        if (!FilePresent(stagedPath)) return ResultCode::BadEntryPointer;
        // Checked again right before it moves: a staged file changed since
        // the check pass (by another program, or a failing disk) must not
        // be installed.
        if (!StagedFileIsIntact(run, stagedPath, kind)) return ResultCode::ChecksumMismatch;
        uint8_t moves = 0;
        const ResultCode result = MoveToBackup(run, folderIndex, targetPath, BackupPathOf(run, entry.Name),
                                               KeptCopyPathOf(run, folderIndex, entry.Name), moves);
        if (result != ResultCode::Ok) {
            RecordCommit(run, moves);
            return result;
        }
        if (!JournaledMove(run, folderIndex, stagedPath, targetPath)) {
            // The old file is in the backup folder already: the rollback
            // must bring it back. A folder made for a new file goes.
            RemoveEmptyParents(run.CurrentFolder, targetPath);
            RecordCommit(run, moves);
            return StepFailure(run, ResultCode::BadEntryPointer);
        }
        RecordCommit(run, moves | MovedIntoPlace);
    }

    const uint32_t time = kind == EntryKind::PatchedFile ? entry.NewTime : entry.AddedTime;
    if (time != 0) {
        const ScopedFile file(OpenReadWrite(targetPath));
        if (file) SetDosTime(file.Get(), time);
    }
    // After the time: a read-only file could not be opened to set it.
    if ((CommittedMoves(run) & (MovedToBackup | MovedIntoPlace)) == (MovedToBackup | MovedIntoPlace))
        KeepSystemAttributes(BackupPathOf(run, entry.Name), targetPath);
    RemoveEmptyParents(run.CurrentFolder, stagedPath);
    return ResultCode::Ok;
}

ResultCode RetireFile(ApplyRun& run, int folderIndex)
{
    const std::string& name = run.Entry.Name;
    uint8_t moves = 0;
    const ResultCode result =
        MoveToBackup(run, folderIndex, TargetPathOf(run, name), BackupPathOf(run, name), KeptCopyPathOf(run, folderIndex, name), moves);
    RecordCommit(run, moves);
    return result;
}

}  // namespace

bool WasJournaled(const ApplyRun& run, const std::string& from, const std::string& to)
{
    return std::find(run.JournaledMoves.begin(), run.JournaledMoves.end(), std::make_pair(from, to)) !=
           run.JournaledMoves.end();
}

bool JournaledMove(ApplyRun& run, int folderIndex, const std::string& from, const std::string& to)
{
    if (!JournalMove(run, folderIndex, from, to)) {
        run.JournalFailure = WriteFailureCode();
        return false;
    }
    return MovePath(from, to);
}

bool JournaledDelete(ApplyRun& run, int folderIndex, const std::string& path)
{
    if (!JournalDelete(run, folderIndex, path)) {
        run.JournalFailure = WriteFailureCode();
        return false;
    }
    return DeleteForced(path);
}

ResultCode MoveToBackup(ApplyRun& run, int folderIndex, const std::string& targetPath, const std::string& backupPath,
                        const std::string& keptPath, uint8_t& moves)
{
    moves = 0;
    // Present even when held open without sharing: such a file must fail
    // the move below (and go the way of a file in use), not be passed over.
    if (!FilePresent(targetPath)) return ResultCode::Ok;
    MakeParentFolders(backupPath);
    // One copy per name, the one replaced last; the older one waits in the
    // scratch folder until the run has succeeded.
    if (FilePresent(backupPath)) {
        MakeParentFolders(keptPath);
        (void)DeleteForced(keptPath);  // a leftover of an earlier run of this process
        if (!JournaledMove(run, folderIndex, backupPath, keptPath)) {
            RemoveEmptyParents(run.CurrentFolder, keptPath);
            return StepFailure(run, ResultCode::BackupInUse);
        }
        moves |= KeptOlderCopy;
    }
    if (!JournaledMove(run, folderIndex, targetPath, backupPath)) {
        const ResultCode failure = StepFailure(run, ResultCode::FileInUse);
        // An older copy that cannot be put back now stays recorded, so
        // that the rollback puts it back.
        if ((moves & KeptOlderCopy) != 0 && JournaledMove(run, folderIndex, keptPath, backupPath)) moves = 0;
        run.JournalFailure = ResultCode::Ok;
        RemoveEmptyParents(run.CurrentFolder, keptPath);
        // Folders made for the backup copy go when nothing went into them.
        RemoveEmptyParents(run.CurrentFolder, backupPath);
        return failure;
    }
    moves |= MovedToBackup;
    return ResultCode::Ok;
}

ResultCode AdoptInterruptedEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (!IsFileKind(kind)) return ResultCode::Ok;
    const std::string& name = run.Entry.Name;
    const std::string targetPath = TargetPathOf(run, name);
    const std::string backupPath = BackupPathOf(run, name);
    const std::string stagedPath = StagedPathOf(run, folderIndex, name);
    // The interrupted check pass had ended: a staged file is whole, and the
    // interrupted run's.
    if (kind != EntryKind::RemovedFile && FilePresent(stagedPath)) RecordStaged(run);
    uint8_t moves = 0;
    if (WasJournaled(run, backupPath, KeptCopyPathOf(run, folderIndex, name))) moves |= KeptOlderCopy;
    if (WasJournaled(run, targetPath, backupPath)) moves |= MovedToBackup;
    if (kind != EntryKind::RemovedFile && WasJournaled(run, stagedPath, targetPath)) moves |= MovedIntoPlace;
    RecordCommit(run, moves);
    return ResultCode::Ok;
}

ResultCode CommitEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    switch (kind) {
    case EntryKind::PatchedFile:
    case EntryKind::AddedFile: return CommitNewFile(run, folderIndex, kind);
    case EntryKind::RemovedFile: return RetireFile(run, folderIndex);
    default: return ResultCode::Ok;
    }
}

ResultCode RollbackEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (!IsFileKind(kind) || run.BackupCount <= 0) return ResultCode::Ok;
    // An entry this run did not move keeps what it has, even where an older
    // backup copy of its name exists: bringing that back would downgrade it.
    const uint8_t moves = CommittedMoves(run);
    if (moves == 0) return ResultCode::Ok;
    const std::string targetPath = TargetPathOf(run, run.Entry.Name);
    const std::string backupPath = BackupPathOf(run, run.Entry.Name);
    // A new file goes back to where the check pass made it (the clean-up
    // removes it there): an interrupted rollback then finds every file of
    // the entry in one of the places the commit moved it between. One that
    // replaced a file gets that file back.
    if ((moves & (MovedToBackup | MovedIntoPlace)) == MovedIntoPlace) {
        const std::string stagedPath = StagedPathOf(run, folderIndex, run.Entry.Name);
        MakeParentFolders(stagedPath);
        if (JournaledMove(run, folderIndex, targetPath, stagedPath))
            RemoveEmptyParents(run.CurrentFolder, targetPath);
    }
    if ((moves & MovedToBackup) != 0 && FileExists(backupPath)) {
        if ((moves & MovedIntoPlace) != 0) {
            const std::string stagedPath = StagedPathOf(run, folderIndex, run.Entry.Name);
            MakeParentFolders(stagedPath);
            (void)JournaledMove(run, folderIndex, targetPath, stagedPath);
        }
        MakeParentFolders(targetPath);
        (void)JournaledMove(run, folderIndex, backupPath, targetPath);
        RemoveEmptyParents(run.CurrentFolder, backupPath);
    }
    if ((moves & KeptOlderCopy) != 0) {
        const std::string keptPath = KeptCopyPathOf(run, folderIndex, run.Entry.Name);
        MakeParentFolders(backupPath);
        (void)JournaledMove(run, folderIndex, keptPath, backupPath);
        RemoveEmptyParents(run.CurrentFolder, keptPath);
    }
    run.BackupCount -= 1;
    return ResultCode::Ok;
}

ResultCode FinishCommittedEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (!IsFileKind(kind)) return ResultCode::Ok;
    const uint8_t moves = CommittedMoves(run);
    if ((moves & KeptOlderCopy) != 0) {
        const std::string keptPath = KeptCopyPathOf(run, folderIndex, run.Entry.Name);
        (void)JournaledDelete(run, folderIndex, keptPath);
        RemoveEmptyParents(run.CurrentFolder, keptPath);
    }
    if (kind == EntryKind::RemovedFile && (moves & MovedToBackup) != 0) {
        const std::string targetPath = TargetPathOf(run, run.Entry.Name);
        // A prune the journal did not take is left undone: the folders stay.
        if (JournalPrune(run, folderIndex, targetPath)) RemoveEmptyParents(run.CurrentFolder, targetPath);
    }
    return ResultCode::Ok;
}

ResultCode CleanUpEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (kind != EntryKind::PatchedFile && kind != EntryKind::AddedFile) return ResultCode::Ok;
    const std::string stagedPath = StagedPathOf(run, folderIndex, run.Entry.Name);
    (void)DeleteForced(stagedPath);
    RemoveEmptyParents(run.CurrentFolder, stagedPath);
    return ResultCode::Ok;
}
