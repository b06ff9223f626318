// Commit, rollback and clean-up of the entries of a folder section. The
// commit pass records, per entry in walk order, what it moved; the rollback
// pass walks the same entries in the same order and undoes exactly that.
// An older backup copy that a new one replaces is kept aside in the scratch
// folder until the run has succeeded, so that a rollback can bring it back.
#include "engine/commit.h"

#include "base/run_state.h"
#include "engine/check_pass.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "package/entry_names.h"
#include "support/file_ops.h"
#include "support/text.h"

namespace {

bool IsFileKind(EntryKind kind)
{
    return kind == EntryKind::PatchedFile || kind == EntryKind::AddedFile || kind == EntryKind::RemovedFile;
}

void RecordCommit(uint8_t moves)
{
    if (moves == 0) return;
    const auto ordinal = static_cast<size_t>(State.EntryOrdinal);
    if (State.CommitMoves.size() <= ordinal) State.CommitMoves.resize(ordinal + 1, 0);
    State.CommitMoves[ordinal] = moves;
    State.BackupCount += 1;
}

uint8_t CommittedMoves()
{
    const auto ordinal = static_cast<size_t>(State.EntryOrdinal);
    return ordinal < State.CommitMoves.size() ? State.CommitMoves[ordinal] : 0;
}

bool StagedByThisRun()
{
    const auto ordinal = static_cast<size_t>(State.EntryOrdinal);
    return ordinal < State.StagedByRun.size() && State.StagedByRun[ordinal] != 0;
}

ResultCode CommitNewFile(int folderIndex, EntryKind kind)
{
    const CurrentEntry& entry = State.Entry;
    const std::string stagedPath = StagedPathOf(folderIndex, entry.Name);
    const std::string targetPath = TargetPathOf(entry.Name);
    MakeParentFolders(targetPath);

    // Nothing staged: already up to date, or an optional file skipped. A
    // file at the staged path that this run did not make is not ours to
    // move; one that it made and that has gone is a failure, never "up to
    // date".
    if (StagedByThisRun()) {
        if (!FilePresent(stagedPath)) return ResultCode::BadEntryPointer;
        // Checked again right before it moves: a staged file changed since
        // the check pass (by another program, or a failing disk) must not
        // be installed.
        if (!StagedFileIsIntact(stagedPath, kind)) return ResultCode::ChecksumMismatch;
        uint8_t moves = 0;
        const ResultCode result = MoveToBackup(folderIndex, targetPath, BackupPathOf(entry.Name),
                                               KeptCopyPathOf(folderIndex, entry.Name), moves);
        if (result != ResultCode::Ok) return result;
        if (!JournaledMove(folderIndex, stagedPath, targetPath)) {
            // The old file is in the backup folder already: the rollback
            // must bring it back. A folder made for a new file goes.
            RemoveEmptyParents(State.CurrentFolder, targetPath);
            RecordCommit(moves);
            return ResultCode::BadEntryPointer;
        }
        RecordCommit(moves | MovedIntoPlace);
    }

    const uint32_t time = kind == EntryKind::PatchedFile ? entry.NewTime : entry.AddedTime;
    if (time != 0) {
        const ScopedFile file(OpenReadWrite(targetPath));
        if (file) SetDosTime(file.Get(), time);
    }
    // After the time: a read-only file could not be opened to set it.
    if ((CommittedMoves() & (MovedToBackup | MovedIntoPlace)) == (MovedToBackup | MovedIntoPlace))
        KeepSystemAttributes(BackupPathOf(entry.Name), targetPath);
    RemoveEmptyParents(State.CurrentFolder, stagedPath);
    return ResultCode::Ok;
}

ResultCode RetireFile(int folderIndex)
{
    const std::string& name = State.Entry.Name;
    uint8_t moves = 0;
    const ResultCode result =
        MoveToBackup(folderIndex, TargetPathOf(name), BackupPathOf(name), KeptCopyPathOf(folderIndex, name), moves);
    if (result != ResultCode::Ok) return result;
    RecordCommit(moves);
    return ResultCode::Ok;
}

}  // namespace

bool JournaledMove(int folderIndex, const std::string& from, const std::string& to)
{
    JournalMove(folderIndex, from, to);
    return MovePath(from, to);
}

bool JournaledDelete(int folderIndex, const std::string& path)
{
    JournalDelete(folderIndex, path);
    return DeleteForced(path);
}

std::string KeptCopyPathOf(int folderIndex, const std::string& name)
{
    return State.Folders[folderIndex].ScratchFolder + "\\" + KeptCopiesFolderName + "\\" + name;
}

ResultCode MoveToBackup(int folderIndex, const std::string& targetPath, const std::string& backupPath,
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
        if (!JournaledMove(folderIndex, backupPath, keptPath)) {
            RemoveEmptyParents(State.CurrentFolder, keptPath);
            return ResultCode::BackupInUse;
        }
        moves |= KeptOlderCopy;
    }
    if (!JournaledMove(folderIndex, targetPath, backupPath)) {
        if (moves & KeptOlderCopy) (void)JournaledMove(folderIndex, keptPath, backupPath);
        RemoveEmptyParents(State.CurrentFolder, keptPath);
        moves = 0;
        return ResultCode::FileInUse;
    }
    moves |= MovedToBackup;
    return ResultCode::Ok;
}

ResultCode CommitEntry(int folderIndex, EntryKind kind)
{
    switch (kind) {
    case EntryKind::PatchedFile:
    case EntryKind::AddedFile: return CommitNewFile(folderIndex, kind);
    case EntryKind::RemovedFile: return RetireFile(folderIndex);
    default: return ResultCode::Ok;
    }
}

ResultCode RollbackEntry(int folderIndex, EntryKind kind)
{
    if (!IsFileKind(kind) || State.BackupCount <= 0) return ResultCode::Ok;
    // An entry this run did not move keeps what it has, even where an older
    // backup copy of its name exists: bringing that back would downgrade it.
    const uint8_t moves = CommittedMoves();
    if (moves == 0) return ResultCode::Ok;
    const std::string targetPath = TargetPathOf(State.Entry.Name);
    const std::string backupPath = BackupPathOf(State.Entry.Name);
    // A new file goes back to where the check pass made it (the clean-up
    // removes it there): an interrupted rollback then finds every file of
    // the entry in one of the places the commit moved it between. One that
    // replaced a file gets that file back.
    if ((moves & (MovedToBackup | MovedIntoPlace)) == MovedIntoPlace) {
        const std::string stagedPath = StagedPathOf(folderIndex, State.Entry.Name);
        MakeParentFolders(stagedPath);
        if (JournaledMove(folderIndex, targetPath, stagedPath))
            RemoveEmptyParents(State.CurrentFolder, targetPath);
    }
    if ((moves & MovedToBackup) != 0 && FileExists(backupPath)) {
        if ((moves & MovedIntoPlace) != 0) {
            const std::string stagedPath = StagedPathOf(folderIndex, State.Entry.Name);
            MakeParentFolders(stagedPath);
            (void)JournaledMove(folderIndex, targetPath, stagedPath);
        }
        MakeParentFolders(targetPath);
        (void)JournaledMove(folderIndex, backupPath, targetPath);
        RemoveEmptyParents(State.CurrentFolder, backupPath);
    }
    if ((moves & KeptOlderCopy) != 0) {
        const std::string keptPath = KeptCopyPathOf(folderIndex, State.Entry.Name);
        MakeParentFolders(backupPath);
        (void)JournaledMove(folderIndex, keptPath, backupPath);
        RemoveEmptyParents(State.CurrentFolder, keptPath);
    }
    State.BackupCount -= 1;
    return ResultCode::Ok;
}

ResultCode FinishCommittedEntry(int folderIndex, EntryKind kind)
{
    if (!IsFileKind(kind)) return ResultCode::Ok;
    const uint8_t moves = CommittedMoves();
    if ((moves & KeptOlderCopy) != 0) {
        const std::string keptPath = KeptCopyPathOf(folderIndex, State.Entry.Name);
        (void)JournaledDelete(folderIndex, keptPath);
        RemoveEmptyParents(State.CurrentFolder, keptPath);
    }
    if (kind == EntryKind::RemovedFile && (moves & MovedToBackup) != 0) {
        const std::string targetPath = TargetPathOf(State.Entry.Name);
        JournalPrune(folderIndex, targetPath);
        RemoveEmptyParents(State.CurrentFolder, targetPath);
    }
    return ResultCode::Ok;
}

ResultCode CleanUpEntry(int folderIndex, EntryKind kind)
{
    if (kind != EntryKind::PatchedFile && kind != EntryKind::AddedFile) return ResultCode::Ok;
    const std::string stagedPath = StagedPathOf(folderIndex, State.Entry.Name);
    (void)DeleteForced(stagedPath);
    RemoveEmptyParents(State.CurrentFolder, stagedPath);
    return ResultCode::Ok;
}
