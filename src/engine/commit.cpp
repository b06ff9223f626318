// Commit, rollback and clean-up of the entries of a folder section. The
// commit pass records, per entry in walk order, what it moved; the rollback
// pass walks the same entries in the same order and undoes exactly that.
#include "engine/commit.h"

#include "app/run_state.h"
#include "engine/passes.h"
#include "support/file_ops.h"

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

ResultCode CommitNewFile(int folderIndex, EntryKind kind)
{
    const CurrentEntry& entry = State.Entry;
    const std::string stagedPath = StagedPathOf(folderIndex, entry.Name);
    const std::string targetPath = TargetPathOf(entry.Name);
    MakeParentFolders(targetPath);

    // No staged file: already up to date, or an optional file skipped.
    if (FileExists(stagedPath)) {
        bool moved = false;
        const ResultCode result = MoveToBackup(targetPath, BackupPathOf(entry.Name), moved);
        if (result != ResultCode::Ok) return result;
        const uint8_t backedUp = moved ? MovedToBackup : 0;
        if (!MovePath(stagedPath, targetPath)) {
            // The old file is in the backup folder already: the rollback
            // must bring it back.
            RecordCommit(backedUp);
            return ResultCode::BadEntryPointer;
        }
        RecordCommit(backedUp | MovedIntoPlace);
    }

    const uint32_t time = kind == EntryKind::PatchedFile ? entry.NewTime : entry.AddedTime;
    if (time != 0) {
        const ScopedFile file(OpenReadWrite(targetPath));
        if (file) SetDosTime(file.Get(), time);
    }
    RemoveEmptyParents(stagedPath);
    return ResultCode::Ok;
}

ResultCode RetireFile()
{
    const std::string& name = State.Entry.Name;
    bool moved = false;
    const ResultCode result = MoveToBackup(TargetPathOf(name), BackupPathOf(name), moved);
    if (result != ResultCode::Ok) return result;
    RecordCommit(moved ? MovedToBackup : 0);
    return ResultCode::Ok;
}

}  // namespace

ResultCode MoveToBackup(const std::string& targetPath, const std::string& backupPath, bool& moved)
{
    moved = false;
    if (!FileExists(targetPath)) return ResultCode::Ok;
    MakeParentFolders(backupPath);
    // One copy per name: the one replaced last.
    if (FileExists(backupPath) && !DeleteForced(backupPath)) return ResultCode::BackupInUse;
    if (!MovePath(targetPath, backupPath)) return ResultCode::FileInUse;
    moved = true;
    return ResultCode::Ok;
}

ResultCode CommitEntry(int folderIndex, EntryKind kind)
{
    switch (kind) {
    case EntryKind::PatchedFile:
    case EntryKind::AddedFile: return CommitNewFile(folderIndex, kind);
    case EntryKind::RemovedFile: return RetireFile();
    default: return ResultCode::Ok;
    }
}

ResultCode RollbackEntry(int /*folderIndex*/, EntryKind kind)
{
    if (!IsFileKind(kind) || State.BackupCount <= 0) return ResultCode::Ok;
    // An entry this run did not move keeps what it has, even where an older
    // backup copy of its name exists: bringing that back would downgrade it.
    const uint8_t moves = CommittedMoves();
    if (moves == 0) return ResultCode::Ok;
    const std::string targetPath = TargetPathOf(State.Entry.Name);
    const std::string backupPath = BackupPathOf(State.Entry.Name);
    // A new file for a name that had none has no older copy to restore and
    // stays in place.
    if ((moves & MovedToBackup) != 0 && FileExists(backupPath)) {
        (void)DeleteForced(targetPath);
        (void)MovePath(backupPath, targetPath);
        RemoveEmptyParents(backupPath);
    }
    State.BackupCount -= 1;
    return ResultCode::Ok;
}

ResultCode CleanUpEntry(int folderIndex, EntryKind kind)
{
    if (kind != EntryKind::PatchedFile && kind != EntryKind::AddedFile) return ResultCode::Ok;
    const std::string stagedPath = StagedPathOf(folderIndex, State.Entry.Name);
    (void)DeleteForced(stagedPath);
    RemoveEmptyParents(stagedPath);
    return ResultCode::Ok;
}
