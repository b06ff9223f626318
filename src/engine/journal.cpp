// The run's journal: writing and reading it; see journal.h.
#include "engine/journal.h"

#include "base/write_failure.h"
#include "engine/scratch_folder.h"
#include "package/entry_names.h"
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

// What the journal names as its package: the header and the payload's
// length, enough to tell one upgrade from another.
std::string PackageIdentity(const ApplyRun& run)
{
    std::string text = "PACKAGE ";
    AppendHex(text, run.Header.Bytes.data(), run.Header.Bytes.size());
    return text + " " + std::to_string(PayloadLength(run.Reader)) + "\n";
}

}  // namespace

ResultCode BeginJournals(ApplyRun& run)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        FolderSlot& folder = run.Folders[i];
        const ResultCode made = EnsureScratchFolder(run, i);
        if (made != ResultCode::Ok) return made;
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

bool JournalMove(const ApplyRun& run, int folderIndex, const std::string& from, const std::string& to)
{
    return Record(run, folderIndex, MoveItem, from, &to);
}

bool JournalDelete(const ApplyRun& run, int folderIndex, const std::string& path)
{
    return Record(run, folderIndex, DeleteItem, path);
}

bool JournalPrune(const ApplyRun& run, int folderIndex, const std::string& folder)
{
    return Record(run, folderIndex, PruneItem, folder);
}

bool JournalValue(const ApplyRun& run, int folderIndex, const std::string& formerValue)
{
    return Record(run, folderIndex, ValueItem, formerValue);
}

std::string JournalPathIn(const std::string& scratchFolder)
{
    return scratchFolder + "\\" + JournalName;
}

bool ReadJournalText(const std::string& path, std::string& text)
{
    return ReadWholeFile(path, text);
}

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
            if (read.Committed && !read.RollingBack) read.JournaledMoves.emplace_back(lines[i + 1], lines[i + 2]);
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

bool IsThisPackagesJournal(const ApplyRun& run, const std::string& text)
{
    return text.find(PackageIdentity(run)) != std::string::npos || text.size() <= JournalHead.size();
}
