// The run's journal and the recovery of interrupted runs; see journal.h.
#include "engine/journal.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/run_state.h"
#include "base/write_failure.h"
#include "engine/check_pass.h"
#include "engine/commit.h"
#include "engine/deferred.h"
#include "engine/passes.h"
#include "engine/registry_changes.h"
#include "messages/output_log.h"
#include "package/entry_names.h"
#include "package/loader.h"
#include "support/fault_seam.h"
#include "support/file_ops.h"
#include "support/text.h"

namespace {

constexpr std::string_view JournalHead = "QRVJOURNAL\n";
// The items after the head, each a line of its own; see journal.h.
constexpr std::string_view CommitItem = "COMMIT";
constexpr std::string_view RollbackItem = "ROLLBACK";
constexpr std::string_view RolledBackItem = "ROLLED BACK";
constexpr std::string_view MoveItem = "MOVE";
constexpr std::string_view DeleteItem = "DELETE";
constexpr std::string_view PruneItem = "PRUNE";
constexpr std::string_view ValueItem = "VALUE";

// What an interrupted run's journal says: how far it got, and the moves of
// its commit pass (those before any rollback), in order.
struct JournalRead {
    bool Committed = false;
    bool RollingBack = false;
    bool RolledBack = false;
    std::vector<std::pair<std::string, std::string>> CommitMoves;
    // What each registry value set held before, in the order set.
    std::vector<std::string> FormerValues;
};

// Items are whole lines; a line that the kill cut short is no item.
JournalRead ParseJournal(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    JournalRead read;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line == CommitItem) {
            read.Committed = true;
        } else if (line == RollbackItem) {
            read.RollingBack = true;
        } else if (line == RolledBackItem) {
            read.RolledBack = true;
        } else if (line == MoveItem && i + 2 < lines.size()) {
            if (read.Committed && !read.RollingBack) read.CommitMoves.emplace_back(lines[i + 1], lines[i + 2]);
            i += 2;
        } else if (line == ValueItem && i + 1 < lines.size()) {
            read.FormerValues.emplace_back(lines[i + 1]);
            i += 1;
        } else if ((line == DeleteItem || line == PruneItem) && i + 1 < lines.size()) {
            i += 1;
        }
    }
    return read;
}

std::string JournalPathIn(const std::string& scratchFolder)
{
    return scratchFolder + "\\" + JournalName;
}

// Appends and flushes, so that the line is on the disk before the step that
// it announces is taken. False when it may not be.
bool Append(const std::string& journalPath, std::string_view text)
{
    if (!BeforeStateChange()) return false;
    const ScopedFile file(OpenReadWrite(journalPath));
    if (!file) return false;
    const int32_t length = FileLength(file.Get());
    return length >= 0 && SeekTo(file.Get(), length) == length &&
           WriteBytes(file.Get(), text.data(), static_cast<int32_t>(text.size())) && FlushFile(file.Get());
}

// True when the item was written, or the folder has no journal.
bool Record(const ApplyRun& run, int folderIndex, std::string_view what, const std::string& first, const std::string* second = nullptr)
{
    const std::string& journalPath = run.Folders[folderIndex].JournalPath;
    if (journalPath.empty()) return true;
    std::string text(what);
    text += "\n" + first + "\n";
    if (second != nullptr) text += *second + "\n";
    return Append(journalPath, text);
}

std::string ReadJournal(const std::string& path)
{
    const ScopedFile file(OpenReadOnly(path));
    std::string text;
    if (!file) return text;
    const int32_t length = FileLength(file.Get());
    if (length <= 0) return text;
    text.resize(static_cast<size_t>(length));
    int32_t got = 0;
    if (!ReadBytesCounted(file.Get(), text.data(), length, got)) got = 0;
    text.resize(static_cast<size_t>(got));
    return text;
}

// Puts back every value that the journal's run set, the last set first, so
// that a value set twice ends as it was before the first.
void RestoreValues(const std::vector<std::string>& formerValues)
{
    for (size_t i = formerValues.size(); i-- > 0;) (void)RestoreFormerValue(formerValues[i]);
}

// Deletes a folder with everything in it but the file keep. A link or
// junction is never entered: what it leads to is not ours.
void RemoveTreeExcept(const std::string& folder, const std::string& keep)
{
    if (IsReparsePoint(folder)) return;
    for (const std::string& name : ChildNames(folder, "*", true)) RemoveTreeExcept(folder + "\\" + name, keep);
    for (const std::string& name : ChildNames(folder, "*", false)) {
        const std::string path = folder + "\\" + name;
        if (path != keep) (void)DeleteForced(path);
    }
    RemoveFolder(folder);
}

void NoteFailure(ApplyRun& run, ResultCode code)
{
    if (run.Recovery.Failure == ResultCode::Ok) run.Recovery.Failure = code;
}

// Whether the interrupted commit moved the file at from to to.
bool CommitMoved(const ApplyRun& run, const std::string& from, const std::string& to)
{
    return run.Recovery.CommitMoves != nullptr &&
           std::find(run.Recovery.CommitMoves->begin(), run.Recovery.CommitMoves->end(), std::make_pair(from, to)) !=
               run.Recovery.CommitMoves->end();
}

void MoveInto(ApplyRun& run, const std::string& from, const std::string& to)
{
    MakeParentFolders(to);
    if (!MovePath(from, to)) NoteFailure(run, ResultCode::FileInUse);
}

// Finishes one entry of an interrupted commit the way the commit would have:
// the installed file (if not yet moved) to the backup folder, an older
// backup copy aside, the staged file into place with its time, a retired
// file to the backup folder; then an older copy kept aside goes where a
// newer one took its place, and comes back where none did (a step that was
// interrupted half-way). Of a rollback that was interrupted, a name it had
// already freed gets its backup copy back.
void RecoverEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    const CurrentEntry& entry = run.Entry;
    const std::string target = TargetPathOf(run, entry.Name);
    const std::string backup = BackupPathOf(run, entry.Name);
    const std::string staged = run.Recovery.ScratchFolder + "\\" + entry.Name;
    const std::string kept = run.Recovery.ScratchFolder + "\\" + KeptCopiesFolderName + "\\" + entry.Name;
    const bool isFile = kind == EntryKind::PatchedFile || kind == EntryKind::AddedFile;
    const bool toRetire = kind == EntryKind::RemovedFile && FilePresent(target);
    bool placedNew = false;
    if ((isFile && FilePresent(staged) && FilePresent(target)) || toRetire) {
        if (FilePresent(backup) && !FilePresent(kept)) MoveInto(run, backup, kept);
        MakeParentFolders(backup);
        if (!MovePath(target, backup)) {
            // In use: finished at the next start, as a run defers it. The
            // older copy stays aside until then, the backup name free.
            (void)ScheduleRename(run, target, backup);
            if (isFile) (void)ScheduleRename(run, staged, target);
            run.Recovery.Deferred = true;
            return;
        }
    }
    // Only files of this run move: a name whose file the commit did not
    // move away (an optional file that was skipped, say) keeps its older
    // backup copy where it is.
    if (isFile && !FilePresent(target)) {
        if (FilePresent(staged)) {
            MoveInto(run, staged, target);
            placedNew = FilePresent(target);
        } else if (FilePresent(backup) && CommitMoved(run, target, backup)) {
            MoveInto(run, backup, target);
        }
    }
    if (FilePresent(kept)) {
        if (FilePresent(backup)) {
            (void)DeleteForced(kept);
        } else {
            MoveInto(run, kept, backup);
        }
    }
    const uint32_t time = kind == EntryKind::PatchedFile ? entry.NewTime : entry.AddedTime;
    if (isFile && time != 0) {
        const ScopedFile file(OpenReadWrite(target));
        if (file) SetDosTime(file.Get(), time);
    }
    if (isFile && placedNew) KeepSystemAttributes(backup, target);
    if (kind == EntryKind::RemovedFile && !FilePresent(target)) RemoveEmptyParents(run.CurrentFolder, target);
    (void)folderIndex;
}

// What finishing folder i's interrupted run forward would meet, found in
// one walk of its section before anything moves.
struct ForwardCheck {
    // A link or junction takes a path of the run's files out of the folder.
    bool LeadsOutside = false;
    // A staged file still to be moved is not the new version it was built
    // as (a power cut, another program), or has gone while the file it
    // replaces was moved away: it would be installed damaged, or nothing
    // could finish the entry.
    bool Damaged = false;
    // The first registry block that would fail as it stands (a key that
    // does not exist, a value that is missing): the run failed on it.
    ResultCode Registry = ResultCode::Ok;
};

ForwardCheck CheckForward(ApplyRun& run, int folderIndex)
{
    ForwardCheck check;
    const FolderSlot& folder = run.Folders[folderIndex];
    SeekPayload(run.Reader, folder.SectionStart);
    std::string backupFolderName;
    if (!ReadPayloadString(run.Reader, backupFolderName)) return check;  // the walk that moves refuses it too
    const std::string& target = folder.TargetFolder;
    const std::string targetKey = ResolvedFolderKey(target);
    for (;;) {
        uint8_t kind = 0;
        if (!ReadEntryRecord(run.Reader, run.Entry, kind) || kind == static_cast<uint8_t>(EntryKind::EndOfSection)) return check;
        const auto entryKind = static_cast<EntryKind>(kind);
        if (entryKind == EntryKind::RegistryBlock) {
            if (check.Registry == ResultCode::Ok) check.Registry = CheckRegistryBlock(run);
            continue;
        }
        if (entryKind != EntryKind::PatchedFile && entryKind != EntryKind::AddedFile &&
            entryKind != EntryKind::RemovedFile)
            continue;
        if (!IsSafeRelativeName(run.Entry.Name)) return check;  // the walk that moves stops there
        const std::string installed = target + "\\" + run.Entry.Name;
        const std::string backup = target + "\\" + backupFolderName + "\\" + run.Entry.Name;
        const std::string staged = run.Recovery.ScratchFolder + "\\" + run.Entry.Name;
        for (const std::string& path : {installed, backup, staged}) {
            if (!ResolvesInside(path, targetKey)) check.LeadsOutside = true;
        }
        if (entryKind == EntryKind::RemovedFile || check.Damaged) continue;
        if (FilePresent(staged)) {
            check.Damaged = !StagedFileIsIntact(run, staged, entryKind);
        } else {
            check.Damaged = !FilePresent(installed) && CommitMoved(run, installed, backup) && !CommitMoved(run, staged, installed);
        }
    }
}

// Walks folder i's section as the passes do: applies every registry block
// (setting a value twice leaves it as once), or finishes every file entry.
enum class SectionPart { Registry, Files };

void RecoverSection(ApplyRun& run, int folderIndex, SectionPart part)
{
    const FolderSlot& folder = run.Folders[folderIndex];
    SeekPayload(run.Reader, folder.SectionStart);
    if (!ReadPayloadString(run.Reader, run.BackupFolderName) || !IsSafeRelativeName(run.BackupFolderName) ||
        IsReservedBackupFolderName(run.BackupFolderName)) {
        return;
    }
    run.CurrentFolder = folder.TargetFolder;
    for (;;) {
        uint8_t kind = 0;
        if (!ReadEntryRecord(run.Reader, run.Entry, kind) || kind == static_cast<uint8_t>(EntryKind::EndOfSection)) return;
        const auto entryKind = static_cast<EntryKind>(kind);
        if (entryKind == EntryKind::RegistryBlock) {
            if (part == SectionPart::Registry) NoteFailure(run, ApplyRegistryBlock(run, folderIndex, entryKind));
            continue;
        }
        if (IsReservedEntryName(run.Entry.Name, run.BackupFolderName)) return;
        if (part == SectionPart::Files) RecoverEntry(run, folderIndex, entryKind);
    }
}

// Whether path lies inside folder, as written and where it leads (folderKey,
// from ResolvedFolderKey): the journal is a file in the installed folder,
// and nothing it names may take a recovery elsewhere.
bool IsInside(const std::string& path, const std::string& folder, const std::string& folderKey)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '\\' && IsSafeRelativeName(path.substr(folder.size() + 1)) &&
           ResolvesInside(path, folderKey);
}

// Undoes a commit pass that a rollback had begun to undo: each of its moves,
// last first, is reversed where its file is still at the destination and
// nothing has taken the source's place since. A rollback moves the same
// files between the same places, so the moves it got to are passed over.
// As a rollback does, a new file for a name that had none goes back to the
// scratch folder, which goes as a whole.
void UndoCommit(ApplyRun& run, const std::vector<std::pair<std::string, std::string>>& moves, const std::string& target)
{
    const std::string targetKey = ResolvedFolderKey(target);
    for (size_t i = moves.size(); i-- > 0;) {
        const auto& [from, to] = moves[i];
        if (!IsInside(from, target, targetKey) || !IsInside(to, target, targetKey)) continue;
        if (!FilePresent(to) || FilePresent(from)) continue;
        MoveInto(run, to, from);
    }
}

// What the journal names as its package: the header and the payload's
// length, enough to tell one upgrade from another.
std::string PackageIdentity(const ApplyRun& run)
{
    std::string text = "PACKAGE ";
    AppendHex(text, run.Header.Bytes.data(), run.Header.Bytes.size());
    return text + " " + std::to_string(PayloadLength(run.Reader)) + "\n";
}

// Whether a journal's text is of a run of this package; one cut short
// before its head was whole may be, and counts as one.
bool IsThisPackagesJournal(const ApplyRun& run, const std::string& text)
{
    return text.find(PackageIdentity(run)) != std::string::npos || text.size() <= JournalHead.size();
}

// The scratch folders that earlier runs left in folder i: every
// PATCH<n>.TMP but the run's own. One that is a link is not one of ours.
std::vector<std::string> EarlierScratchFolders(const ApplyRun& run, int i)
{
    std::vector<std::string> folders;
    const std::string& target = run.Folders[i].TargetFolder;
    for (const std::string& name : ChildNames(target, "PATCH*.TMP", true)) {
        const std::string scratch = target + "\\" + name;
        if (IsScratchFolderName(name) && scratch != run.Folders[i].ScratchFolder && !IsReparsePoint(scratch))
            folders.push_back(scratch);
    }
    return folders;
}

}  // namespace

ResultCode BeginJournals(ApplyRun& run)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        FolderSlot& folder = run.Folders[i];
        if (folder.ScratchFolder.empty()) {
            const ResultCode made = CreateScratchFolder(folder.TargetFolder, folder.ScratchFolder);
            if (made != ResultCode::Ok) return made;
        }
        const std::string path = JournalPathIn(folder.ScratchFolder);
        MakeParentFolders(path);
        (void)DeleteForced(path);
        // Without a journal a kill could leave the folder neither old nor
        // new: the run does not begin.
        ScopedFile file(CreateNew(path));
        if (!file) return ResultCode::ScratchFolderDenied;
        folder.JournalPath = path;  // EndJournals removes it, whole or not
        const std::string head = std::string(JournalHead) + PackageIdentity(run);
        const bool written =
            WriteBytes(file.Get(), head.data(), static_cast<int32_t>(head.size())) && FlushFile(file.Get());
        if (!written) return WriteFailureCode();
    }
    return ResultCode::Ok;
}

namespace {

bool MarkJournals(const ApplyRun& run, std::string_view item)
{
    const std::string line = std::string(item) + "\n";
    bool all = true;
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        if (!run.Folders[i].JournalPath.empty()) all = Append(run.Folders[i].JournalPath, line) && all;
    }
    return all;
}

}  // namespace

ResultCode MarkJournalsCommitted(const ApplyRun& run)
{
    if (MarkJournals(run, CommitItem)) return ResultCode::Ok;
    // A folder whose journal took the mark would be finished forward after
    // a kill, the others undone: the mark is taken back where it stands.
    (void)MarkJournals(run, RollbackItem);
    return ResultCode::DiskFull;
}

void MarkJournalsRollingBack(const ApplyRun& run)
{
    MarkJournals(run, RollbackItem);
}

void MarkJournalsRolledBack(const ApplyRun& run)
{
    MarkJournals(run, RolledBackItem);
}

void EndJournals(ApplyRun& run)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        FolderSlot& folder = run.Folders[i];
        if (folder.JournalPath.empty()) continue;
        (void)DeleteForced(folder.JournalPath);
        folder.JournalPath.clear();
        // An empty scratch folder is no use to anyone: it goes, whatever the
        // run came to (a later run makes it again). One that holds staged
        // files for moves at the next start stays.
        RemoveEmptyParents(folder.TargetFolder, JournalPathIn(folder.ScratchFolder));
    }
}

void JournalMove(const ApplyRun& run, int folderIndex, const std::string& from, const std::string& to)
{
    (void)Record(run, folderIndex, MoveItem, from, &to);
}

void JournalDelete(const ApplyRun& run, int folderIndex, const std::string& path)
{
    (void)Record(run, folderIndex, DeleteItem, path);
}

void JournalPrune(const ApplyRun& run, int folderIndex, const std::string& folder)
{
    (void)Record(run, folderIndex, PruneItem, folder);
}

bool JournalValue(const ApplyRun& run, int folderIndex, const std::string& formerValue)
{
    return Record(run, folderIndex, ValueItem, formerValue);
}

void RestoreJournaledValues(const ApplyRun& run)
{
    for (int i = run.LastFolderIndex; i >= 0; --i) {
        const std::string& journalPath = run.Folders[i].JournalPath;
        if (!journalPath.empty()) RestoreValues(ParseJournal(ReadJournal(journalPath)).FormerValues);
    }
}

bool InterruptedRunWaits(ApplyRun& run)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        for (const std::string& scratch : EarlierScratchFolders(run, i)) {
            const std::string journalPath = JournalPathIn(scratch);
            if (FilePresent(journalPath) && IsThisPackagesJournal(run, ReadJournal(journalPath))) return true;
        }
    }
    return false;
}

Recovery RecoverInterruptedRuns(ApplyRun& run, ResultCode& blockedBy)
{
    blockedBy = ResultCode::Ok;
    Recovery outcome = Recovery::None;
    const auto note = [&outcome](Recovery what) { outcome = std::max(outcome, what); };
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        const std::string target = run.Folders[i].TargetFolder;
        for (const std::string& scratch : EarlierScratchFolders(run, i)) {
            const std::string journalPath = JournalPathIn(scratch);
            if (!FilePresent(journalPath)) {
                // Left by a run killed before its journal began, or by a run
                // whose moves at the next start have been carried out (or
                // failed): the run refuses to start while moves are pending
                // in the folder, so no staged file here is wanted any more.
                RemoveTreeExcept(scratch, "");
                continue;
            }
            const std::string text = ReadJournal(journalPath);
            // Another package's run cannot be finished with this one's
            // entries: its folder is left as it is.
            if (!IsThisPackagesJournal(run, text)) continue;
            const JournalRead read = ParseJournal(text);
            run.Recovery.Failure = ResultCode::Ok;
            run.Recovery.Deferred = false;
            ResultCode message = ResultCode::RecoveredBack;
            Recovery done = Recovery::Undone;
            if (read.RollingBack) {
                // A rollback that was itself interrupted is finished first
                // (undoing a commit checks each move itself); this run then
                // upgrades from the old version.
                if (!read.RolledBack) {
                    UndoCommit(run, read.CommitMoves, target);
                    RestoreValues(read.FormerValues);
                }
                message = ResultCode::RecoveredRollback;
            } else if (read.Committed) {
                run.Recovery.ScratchFolder = scratch;
                run.Recovery.CommitMoves = &read.CommitMoves;
                const ForwardCheck check = CheckForward(run, i);
                if (check.LeadsOutside) {
                    // A link put where the run's files go: nothing moves
                    // until it is gone, and the journal stays.
                    NoteFailure(run, ResultCode::LinkLeadsOutside);
                } else if (!check.Damaged && check.Registry == ResultCode::Ok) {
                    // The registry first: a block that fails all the same
                    // (a value an earlier block changed) has the run go back
                    // before any file moves. The values it sets are
                    // journaled with the run's, so that going back, now or
                    // later, restores them.
                    run.Folders[i].JournalPath = journalPath;
                    RecoverSection(run, i, SectionPart::Registry);
                    run.Folders[i].JournalPath.clear();
                    if (run.Recovery.Failure == ResultCode::Ok) {
                        RecoverSection(run, i, SectionPart::Files);
                        message = ResultCode::RecoveredForward;
                        done = Recovery::Finished;
                    } else {
                        run.Recovery.Failure = ResultCode::Ok;
                        UndoCommit(run, read.CommitMoves, target);
                        RestoreValues(ParseJournal(ReadJournal(journalPath)).FormerValues);
                        message = ResultCode::RecoveredRollback;
                    }
                } else {
                    // Going back as a rollback would; this run then builds
                    // every file again (and stops where the registry does).
                    UndoCommit(run, read.CommitMoves, target);
                    RestoreValues(read.FormerValues);
                    message = check.Damaged ? ResultCode::RecoveredFromDamage : ResultCode::RecoveredRollback;
                }
                run.Recovery.ScratchFolder.clear();
                run.Recovery.CommitMoves = nullptr;
            }
            if (run.Recovery.Deferred && run.Recovery.Failure == ResultCode::Ok) {
                // The staged files are the sources of the moves at the next
                // start and stay; what is left of the folder goes at the
                // restart. The journal ends once the moves are written, so
                // that no later run takes the staged files away from them.
                ScheduleScratchRemoval(run, scratch);
                if (WriteScheduledMoves(run)) {
                    (void)DeleteForced(journalPath);
                    note(Recovery::Deferred);
                    continue;
                }
                NoteFailure(run, ResultCode::RegistryDenied);
            }
            DiscardScheduledMoves(run);
            if (run.Recovery.Failure != ResultCode::Ok) {
                // A file that cannot move now (in use, most likely), or a
                // registry value that cannot be set: the journal stays, and
                // a later run takes it up again.
                if (blockedBy == ResultCode::Ok) blockedBy = run.Recovery.Failure;
                note(Recovery::Blocked);
                continue;
            }
            // The journal goes last, so that a recovery that is itself
            // interrupted is taken up again.
            RemoveTreeExcept(scratch, journalPath);
            (void)DeleteForced(journalPath);
            RemoveFolder(scratch);
            PrintMessage(message);
            note(done);
        }
    }
    return outcome;
}
