// The scratch folders of runs; see scratch_folder.h.
#include "engine/scratch_folder.h"

#include <cstdint>
#include <string_view>

#include "package/entry_names.h"
#include "support/file_ops.h"
#include "support/text.h"

namespace {

constexpr std::string_view MarkText = "QRVSCRATCH\n";

std::string MarkPathIn(const std::string& folder)
{
    return folder + "\\" + ScratchMarkName;
}

// Makes the folder and its mark, before anything else goes into it; a
// folder whose mark cannot be written goes again.
ResultCode MakeMarkedFolder(const std::string& folder)
{
    if (!CreateFolder(folder)) return ResultCode::ScratchFolderDenied;
    ScopedFile mark(CreateNew(MarkPathIn(folder)));
    const bool marked = mark && WriteBytes(mark.Get(), MarkText.data(), static_cast<int32_t>(MarkText.size())) &&
                        FlushFile(mark.Get());
    mark.Reset();
    if (marked) return ResultCode::Ok;
    (void)DeleteForced(MarkPathIn(folder));
    RemoveFolder(folder);
    return ResultCode::ScratchFolderDenied;
}

// Marked, or with a journal (which only a run writes); or empty, as a run
// killed between making the folder and marking it leaves it, whose removal
// takes nothing from anyone.
bool IsOurs(const std::string& folder)
{
    if (IsReparsePoint(folder)) return false;
    if (FilePresent(MarkPathIn(folder)) || FilePresent(folder + "\\" + JournalName)) return true;
    return ChildNames(folder, "*", true).empty() && ChildNames(folder, "*", false).empty();
}

// Everything in the folder but the files keep and mark, sub-folders whole.
void RemoveContents(const std::string& folder, const std::string& keep, const std::string& mark)
{
    if (IsReparsePoint(folder)) return;
    for (const std::string& name : ChildNames(folder, "*", true)) {
        const std::string sub = folder + "\\" + name;
        RemoveContents(sub, keep, mark);
        RemoveFolder(sub);
    }
    for (const std::string& name : ChildNames(folder, "*", false)) {
        const std::string path = folder + "\\" + name;
        if (path != keep && path != mark) (void)DeleteForced(path);
    }
}

bool HoldsOnlyItsMark(const std::string& folder)
{
    const std::vector<std::string> files = ChildNames(folder, "*", false);
    return ChildNames(folder, "*", true).empty() && (files.empty() || (files.size() == 1 && FilePresent(MarkPathIn(folder))));
}

}  // namespace

ResultCode CreateScratchFolder(const std::string& targetFolder, std::string& scratchFolder)
{
    std::string candidate;
    for (int32_t n = 0;; ++n) {
        candidate = targetFolder + "\\PATCH" + DecimalText(n) + ".TMP";
        // A folder of that name may be the user's: passed over.
        if (!IsDirectory(candidate) || n == INT32_MAX) break;
    }
    scratchFolder = candidate;
    return MakeMarkedFolder(candidate);
}

ResultCode EnsureScratchFolder(ApplyRun& run, int folderIndex)
{
    FolderSlot& folder = run.Folders[folderIndex];
    if (folder.ScratchFolder.empty()) return CreateScratchFolder(folder.TargetFolder, folder.ScratchFolder);
    if (IsDirectory(folder.ScratchFolder)) return ResultCode::Ok;
    return MakeMarkedFolder(folder.ScratchFolder);
}

std::vector<std::string> EarlierScratchFolders(const ApplyRun& run, int folderIndex)
{
    std::vector<std::string> folders;
    const std::string& target = run.Folders[folderIndex].TargetFolder;
    for (const std::string& name : ChildNames(target, "PATCH*.TMP", true)) {
        const std::string scratch = target + "\\" + name;
        if (IsScratchFolderName(name) && scratch != run.Folders[folderIndex].ScratchFolder && IsOurs(scratch))
            folders.push_back(scratch);
    }
    return folders;
}

void RemoveScratchFolder(const std::string& folder, const std::string& last)
{
    if (IsReparsePoint(folder)) return;
    const std::string mark = MarkPathIn(folder);
    RemoveContents(folder, last, mark);
    if (!last.empty()) (void)DeleteForced(last);
    (void)DeleteForced(mark);
    RemoveFolder(folder);
}

void RemoveRunScratchFolders(const ApplyRun& run, bool succeeded)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        const std::string& scratch = run.Folders[i].ScratchFolder;
        if (scratch.empty() || !IsDirectory(scratch) || IsReparsePoint(scratch)) continue;
        if (!succeeded && !HoldsOnlyItsMark(scratch)) continue;
        RemoveScratchFolder(scratch, "");
        // A delete that failed on the way (the mark's too) gets another try.
        if (succeeded && IsDirectory(scratch)) RemoveScratchFolder(scratch, "");
    }
}
