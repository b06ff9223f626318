// The scratch folders of runs; see scratch_folder.h.
#include "engine/scratch_folder.h"

#include <cstdint>

#include "package/entry_names.h"
#include "support/file_ops.h"
#include "support/text.h"

ResultCode CreateScratchFolder(const std::string& targetFolder, std::string& scratchFolder)
{
    std::string candidate;
    for (int32_t n = 0;; ++n) {
        candidate = targetFolder + "\\PATCH" + DecimalText(n) + ".TMP";
        if (!IsDirectory(candidate) || n == INT32_MAX) break;
    }
    scratchFolder = candidate;
    return CreateFolder(candidate) ? ResultCode::Ok : ResultCode::ScratchFolderDenied;
}

ResultCode EnsureScratchFolder(ApplyRun& run, int folderIndex)
{
    FolderSlot& folder = run.Folders[folderIndex];
    if (!folder.ScratchFolder.empty()) return ResultCode::Ok;
    return CreateScratchFolder(folder.TargetFolder, folder.ScratchFolder);
}

std::vector<std::string> EarlierScratchFolders(const ApplyRun& run, int folderIndex)
{
    std::vector<std::string> folders;
    const std::string& target = run.Folders[folderIndex].TargetFolder;
    for (const std::string& name : ChildNames(target, "PATCH*.TMP", true)) {
        const std::string scratch = target + "\\" + name;
        if (IsScratchFolderName(name) && scratch != run.Folders[folderIndex].ScratchFolder && !IsReparsePoint(scratch))
            folders.push_back(scratch);
    }
    return folders;
}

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
