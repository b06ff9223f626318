// The path-length check of a make.
#include "builder/inputs/path_length.h"

#include <algorithm>

#include "package/entry_names.h"

namespace {

// The scratch folder of an install folder without leftovers of earlier runs.
constexpr std::string_view ScratchFolder = "PATCH0.TMP";

}  // namespace

// Adds up bytes: install folder, a separator, the longer of the two folder parts, and the name.
// The staged file PATCH0.TMP\NAME needs no term, as the kept-copies path is longer by a folder.
// With QRVOLD.TMP as that folder the part is 10 + 1 + 10 + 1 = 22, so a name of 12 in a folder of
// 60 comes to 60 + 1 + 22 + 12 = 95. The backup folder decides only when its name is longer than
// 21 bytes.
int LongestPathOf(const std::string& name, const std::string& backupFolder, int installFolderLength)
{
    const size_t kept = ScratchFolder.size() + 1 + std::string_view(KeptCopiesFolderName).size() + 1;
    const size_t backup = backupFolder.size() + 1;
    return installFolderLength + 1 + static_cast<int>(std::max(kept, backup) + name.size());
}

bool CheckPathLength(const std::vector<PlannedEntry>& plan, const std::string& backupFolder,
                     const PathLengthCheck& check, std::string& warning, std::string& error)
{
    const int limit = check.MaxPath > 0 ? check.MaxPath : WindowsPathLimit;
    const PlannedEntry* longest = nullptr;
    int longestLength = 0;
    int over = 0;
    for (const PlannedEntry& entry : plan) {
        const int length = LongestPathOf(entry.Name, backupFolder, check.InstallFolderLength);
        // A path of exactly the limit still fits.
        if (length <= limit) continue;
        ++over;
        // Strictly longer, so the first of several equally long paths is the one named.
        if (length > longestLength) {
            longest = &entry;
            longestLength = length;
        }
    }
    // Cleared before any return, so an empty warning tells the caller that every path fits.
    warning.clear();
    if (longest == nullptr) return true;
    // The named file is in the count too, hence one less.
    const std::string others = over > 1 ? " (and " + std::to_string(over - 1) + " more past it)" : "";
    const std::string text = longest->Path + ": its longest path on the target machine comes to " +
                             std::to_string(longestLength) + " bytes" + others + ", past " +
                             (check.MaxPath > 0 ? "--max-path " : "Windows' limit of ") + std::to_string(limit) +
                             ", in an install folder of " + std::to_string(check.InstallFolderLength) +
                             " bytes (with " + std::string(ScratchFolder) + "/" + KeptCopiesFolderName +
                             "/ or the backup folder that the applier adds); the upgrade fails there. Shorten the "
                             "name, or give --install-folder-length if the real folder is shorter";
    if (check.MaxPath > 0) {
        error = text;
        return false;
    }
    warning = text;
    return true;
}
