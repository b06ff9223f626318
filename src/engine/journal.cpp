// The run's journal and the recovery of interrupted runs; see journal.h.
#include "engine/journal.h"

#include <windows.h>

#include <vector>

#include "app/run_state.h"
#include "engine/check_pass.h"
#include "engine/commit.h"
#include "engine/passes.h"
#include "engine/registry_changes.h"
#include "messages/output_log.h"
#include "package/entry_names.h"
#include "package/loader.h"
#include "support/fault_seam.h"
#include "support/file_ops.h"

namespace {

constexpr std::string_view JournalHead = "QRVJOURNAL\n";
constexpr std::string_view CommitLine = "COMMIT\n";

std::string JournalPathIn(const std::string& scratchFolder)
{
    return scratchFolder + "\\" + JournalName;
}

// Appends and flushes, so that the line is on the disk before the step that
// it announces is taken.
void Append(const std::string& journalPath, std::string_view text)
{
    BeforeStateChange();
    const ScopedFile file(OpenReadWrite(journalPath));
    if (!file) return;
    SeekTo(file.Get(), FileLength(file.Get()));
    (void)WriteBytes(file.Get(), text.data(), static_cast<int32_t>(text.size()));
    (void)FlushFile(file.Get());
}

void Record(int folderIndex, std::string_view what, const std::string& first, const std::string* second = nullptr)
{
    const std::string& journalPath = State.Folders[folderIndex].JournalPath;
    if (journalPath.empty()) return;
    std::string text(what);
    text += "\n" + first + "\n";
    if (second != nullptr) text += *second + "\n";
    Append(journalPath, text);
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

// Sub-folders (or files) of folder whose names match pattern.
std::vector<std::string> Children(const std::string& folder, const char* pattern, bool folders)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folders) names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// Deletes a folder with everything in it but the file keep.
void RemoveTreeExcept(const std::string& folder, const std::string& keep)
{
    for (const std::string& name : Children(folder, "*", true)) RemoveTreeExcept(folder + "\\" + name, keep);
    for (const std::string& name : Children(folder, "*", false)) {
        const std::string path = folder + "\\" + name;
        if (path != keep) (void)DeleteForced(path);
    }
    RemoveFolder(folder);
}

// The scratch folder being recovered, for RecoverEntry.
std::string recovering;

void MoveInto(const std::string& from, const std::string& to)
{
    MakeParentFolders(to);
    (void)MovePath(from, to);
}

// Finishes one entry of an interrupted commit the way the commit would have:
// the installed file (if not yet moved) to the backup folder, an older
// backup copy aside, the staged file into place with its time, a retired
// file to the backup folder; then an older copy kept aside goes where a
// newer one took its place, and comes back where none did (a step that was
// interrupted half-way). Of a rollback that was interrupted, a name it had
// already freed gets its backup copy back.
void RecoverEntry(int folderIndex, EntryKind kind)
{
    const CurrentEntry& entry = State.Entry;
    const std::string target = TargetPathOf(entry.Name);
    const std::string backup = BackupPathOf(entry.Name);
    const std::string staged = recovering + "\\" + entry.Name;
    const std::string kept = recovering + "\\" + KeptCopiesFolderName + "\\" + entry.Name;
    const bool isFile = kind == EntryKind::PatchedFile || kind == EntryKind::AddedFile;
    const bool toRetire = kind == EntryKind::RemovedFile && FilePresent(target);
    if ((isFile && FilePresent(staged) && FilePresent(target)) || toRetire) {
        if (FilePresent(backup) && !FilePresent(kept)) MoveInto(backup, kept);
        MoveInto(target, backup);
    }
    if (isFile && !FilePresent(target)) {
        if (FilePresent(staged)) {
            MoveInto(staged, target);
        } else if (FilePresent(backup)) {
            MoveInto(backup, target);
        }
    }
    if (FilePresent(kept)) {
        if (FilePresent(backup)) {
            (void)DeleteForced(kept);
        } else {
            MoveInto(kept, backup);
        }
    }
    const uint32_t time = kind == EntryKind::PatchedFile ? entry.NewTime : entry.AddedTime;
    if (isFile && time != 0) {
        const ScopedFile file(OpenReadWrite(target));
        if (file) SetDosTime(file.Get(), time);
    }
    if (kind == EntryKind::RemovedFile && !FilePresent(target)) RemoveEmptyFoldersBelow(State.CurrentFolder, target);
    (void)folderIndex;
}

// Walks folder i's section as the passes do: finishes every file entry and
// applies every registry block (setting a value twice leaves it as once).
void RecoverSection(int folderIndex)
{
    const FolderSlot& folder = State.Folders[folderIndex];
    SeekTo(State.PayloadFile, folder.SectionStart);
    if (!ReadPayloadString(State.BackupFolderName) || !IsSafeRelativeName(State.BackupFolderName) ||
        IsReservedBackupFolderName(State.BackupFolderName)) {
        return;
    }
    State.CurrentFolder = folder.TargetFolder;
    for (;;) {
        uint8_t kind = 0;
        if (!ReadEntryRecord(kind) || kind == static_cast<uint8_t>(EntryKind::EndOfSection)) return;
        const auto entryKind = static_cast<EntryKind>(kind);
        if (entryKind == EntryKind::RegistryBlock) {
            (void)ApplyRegistryBlock(folderIndex, entryKind);
            continue;
        }
        if (IsReservedEntryName(State.Entry.Name, State.BackupFolderName)) return;
        RecoverEntry(folderIndex, entryKind);
    }
}

// What the journal names as its package: the header and the payload's
// length, enough to tell one upgrade from another.
std::string PackageIdentity()
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text = "PACKAGE ";
    for (const uint8_t byte : State.Header.Bytes) {
        text += Hex[byte >> 4];
        text += Hex[byte & 15];
    }
    return text + " " + std::to_string(FileLength(State.PayloadFile)) + "\n";
}

}  // namespace

ResultCode BeginJournals()
{
    for (int i = 0; i <= State.LastFolderIndex; ++i) {
        FolderSlot& folder = State.Folders[i];
        // Made here (or again, after a run that emptied it) unless a pass
        // walks the section; see EndJournals.
        folder.ScratchUnwalked = folder.ScratchFolder.empty() || !IsDirectory(folder.ScratchFolder);
        if (folder.ScratchFolder.empty()) {
            const ResultCode made = CreateScratchFolder(folder.TargetFolder, folder.ScratchFolder);
            if (made != ResultCode::Ok) return made;
        }
        const std::string path = JournalPathIn(folder.ScratchFolder);
        MakeParentFolders(path);
        (void)DeleteForced(path);
        ScopedFile file(CreateNew(path));
        if (!file) continue;  // the run goes on without one, as before journals
        const std::string head = std::string(JournalHead) + PackageIdentity();
        const bool written =
            WriteBytes(file.Get(), head.data(), static_cast<int32_t>(head.size())) && FlushFile(file.Get());
        file.Reset();
        if (written) folder.JournalPath = path;
    }
    return ResultCode::Ok;
}

void MarkJournalsCommitted()
{
    for (int i = 0; i <= State.LastFolderIndex; ++i) {
        if (!State.Folders[i].JournalPath.empty()) Append(State.Folders[i].JournalPath, CommitLine);
    }
}

void EndJournals()
{
    for (int i = 0; i <= State.LastFolderIndex; ++i) {
        FolderSlot& folder = State.Folders[i];
        if (folder.JournalPath.empty()) continue;
        (void)DeleteForced(folder.JournalPath);
        folder.JournalPath.clear();
        // The scratch folder goes where the commit or the clean-up would
        // have removed it as it emptied, had the journal not been in it.
        // One that no pass walked (the section's head was refused) goes too.
        if (folder.RemoveScratchAtEnd || folder.ScratchUnwalked) RemoveEmptyParents(JournalPathIn(folder.ScratchFolder));
        folder.RemoveScratchAtEnd = false;
        folder.ScratchUnwalked = false;
    }
}

void JournalMove(int folderIndex, const std::string& from, const std::string& to)
{
    Record(folderIndex, "MOVE", from, &to);
}

void JournalDelete(int folderIndex, const std::string& path)
{
    Record(folderIndex, "DELETE", path);
}

void JournalPrune(int folderIndex, const std::string& folder)
{
    Record(folderIndex, "PRUNE", folder);
}

bool RecoverInterruptedRuns()
{
    bool finished = false;
    for (int i = 0; i <= State.LastFolderIndex; ++i) {
        const std::string target = State.Folders[i].TargetFolder;
        for (const std::string& name : Children(target, "PATCH*.TMP", true)) {
            if (!IsScratchFolderName(name)) continue;
            const std::string scratch = target + "\\" + name;
            const std::string journalPath = JournalPathIn(scratch);
            if (scratch == State.Folders[i].ScratchFolder) continue;
            if (!FilePresent(journalPath)) {
                // An empty one is left by a run killed before its journal
                // began; one with files holds the sources of moves
                // scheduled for the next start and stays.
                RemoveFolder(scratch);
                continue;
            }
            const std::string text = ReadJournal(journalPath);
            // Another package's run cannot be finished with this one's
            // entries: its folder is left as it is.
            if (text.find(PackageIdentity()) == std::string::npos && text.size() > JournalHead.size()) continue;
            const bool committed = text.find("\n" + std::string(CommitLine)) != std::string::npos;
            if (committed) {
                recovering = scratch;
                RecoverSection(i);
                recovering.clear();
                finished = true;
            }
            // The journal goes last, so that a recovery that is itself
            // interrupted is taken up again.
            RemoveTreeExcept(scratch, journalPath);
            (void)DeleteForced(journalPath);
            RemoveFolder(scratch);
            PrintMessage(committed ? ResultCode::RecoveredForward : ResultCode::RecoveredBack);
        }
    }
    return finished;
}
