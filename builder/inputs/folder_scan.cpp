// Walks a version's folder.
#include "builder/inputs/folder_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "builder/inputs/glob_match.h"
#include "builder/names/name_conversion.h"
#include "builder/system/host_files.h"

namespace {

// Walks a folder tree depth first and gathers its files, sub-folders and exclusions into a
// FolderScan. ScanFolder starts the walk with one Walk that the helpers share, and WalkFolder
// calls itself for each sub-folder. An error set through Fail stops the whole walk, while a bad
// name is only noted and its entry skipped, to be reported at the end. ScanFolder sorts the files
// last, and Find's binary search depends on that order.
struct Walk {
    FolderScan* Scan = nullptr;
    const std::vector<std::string>* Excludes = nullptr;
    // One map serves both kinds, so a file "Data" and a folder "data" clash too.
    std::map<std::string, std::string> Seen;  // key -> path, files and folders alike
    std::string Error;
    // Names Windows or the package cannot hold: all are reported together,
    // so that one run shows everything to rename.
    std::vector<std::string> BadNames;
};

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// Always returns false, so that a caller can record the error and stop in one statement.
bool Fail(Walk& walk, const std::string& path, const std::string& why)
{
    walk.Error = path + ": " + why;
    return false;
}

// Two names of one folder tree that Windows would take for one.
bool NoteKey(Walk& walk, const std::string& relative, const std::string& key)
{
    // emplace keeps the first entry when the key is taken, so at->second is the earlier spelling,
    // which the message quotes.
    const auto [at, added] = walk.Seen.emplace(key, relative);
    if (added) return true;
    walk.BadNames.push_back(Joined(walk.Scan->Root, relative) + ": differs only in case from \"" + at->second +
                            "\", and Windows would take both for one file");
    return false;
}

// The folder's entries, sorted, without "." and "..".
bool SortedNames(Walk& walk, const std::string& folderPath, std::vector<std::string>& names)
{
    if (!ListFolder(folderPath, names))
        return Fail(walk, folderPath, std::string("cannot read the folder: ") + std::strerror(errno));
    // Fixes the visiting order, so that which of two clashing names counts as the first does not
    // hang on the order the system lists them in.
    std::sort(names.begin(), names.end());
    return true;
}

bool AddFile(Walk& walk, const std::string& relative, const std::string& full, const std::string& key,
             std::string& big5, const PathInfo& info)
{
    // A file of 2147483647 bytes still passes; one byte more is refused.
    if (info.Size > MaxFileSize)
        return Fail(walk, full, "a file of 2 GiB or more, which the package format cannot hold");
    // Found now rather than after minutes of encoding.
    if (!OpensForReading(full)) return Fail(walk, full, std::string("cannot be read: ") + std::strerror(errno));
    ScannedFile file;
    file.Path = relative;
    file.Key = key;
    file.Name = std::move(big5);
    file.FullPath = full;
    file.Size = info.Size;
    file.ModifiedTime = info.ModifiedTime;
    walk.Scan->Files.push_back(std::move(file));
    return true;
}

bool WalkFolder(Walk& walk, const std::string& relativeFolder)
{
    const std::string folderPath = Joined(walk.Scan->Root, relativeFolder);
    std::vector<std::string> names;
    if (!SortedNames(walk, folderPath, names)) return false;
    // names is the raw listing, so a folder whose entries are all excluded does not count as
    // empty. An empty root is not recorded either.
    if (names.empty() && !relativeFolder.empty()) walk.Scan->EmptyFolders.push_back(FoldCase(relativeFolder));

    for (const std::string& name : names) {
        const std::string relative = Joined(relativeFolder, name);
        const std::string full = Joined(walk.Scan->Root, relative);
        // Tested before the entry is looked at, so an excluded broken link or device cannot fail
        // the scan, and an excluded folder is not entered.
        if (AnyPatternTakes(*walk.Excludes, relative)) {
            walk.Scan->Excluded.push_back(relative);
            continue;
        }

        PathInfo info;
        if (!DescribePath(full, false, info)) return Fail(walk, full, std::strerror(errno));
        if (info.Link) {
            // A link to a file stands for the file; a link to a folder could
            // loop, and the package cannot say "link" anyway.
            if (!DescribePath(full, true, info)) return Fail(walk, full, "a link that leads nowhere");
            // info now describes the link's target, so the size and time stored later are the
            // target's.
            if (info.Kind != PathKind::File) return Fail(walk, full, "a link to something other than a file");
        }

        std::string big5;
        std::string why;
        if (!PackageNameOf(relative, big5, why)) {
            walk.BadNames.push_back(full + ": " + why);
            continue;
        }
        const std::string key = FoldCase(relative);
        if (!NoteKey(walk, relative, key)) continue;

        if (info.Kind == PathKind::Folder) {
            walk.Scan->Folders.emplace(key, relative);
            if (!WalkFolder(walk, relative)) return false;
        } else if (info.Kind == PathKind::File) {
            if (!AddFile(walk, relative, full, key, big5, info)) return false;
        } else {
            return Fail(walk, full, "a special file (device, pipe or socket), which the package cannot hold");
        }
    }
    return true;
}

}  // namespace

const ScannedFile* FolderScan::Find(const std::string& key) const
{
    const auto at = std::lower_bound(Files.begin(), Files.end(), key,
                                     [](const ScannedFile& file, const std::string& k) { return file.Key < k; });
    return at != Files.end() && at->Key == key ? &*at : nullptr;
}

bool ScanFolder(const std::string& root, const std::vector<std::string>& excludes, FolderScan& scan,
                std::string& error)
{
    PathInfo info;
    if (!DescribePath(root, true, info) || info.Kind != PathKind::Folder) {
        error = root + ": not a folder";
        return false;
    }
    // From here on a failure leaves scan partly filled and unsorted, so its contents count only
    // after a true return.
    scan = FolderScan{};
    scan.Root = root;
    // A drive's root ("C:/") keeps its slash: "C:" is the drive's current folder.
    while (scan.Root.size() > 1 && scan.Root.back() == '/' && !(scan.Root.size() == 3 && scan.Root[1] == ':'))
        scan.Root.pop_back();
    Walk walk;
    walk.Scan = &scan;
    walk.Excludes = &excludes;
    // An error that stopped the walk is reported alone; bad names noted before it are dropped.
    if (!WalkFolder(walk, "")) {
        error = walk.Error;
        return false;
    }
    if (walk.BadNames.size() == 1) {
        error = walk.BadNames.front();
        return false;
    }
    if (!walk.BadNames.empty()) {
        error = std::to_string(walk.BadNames.size()) + " names in " + scan.Root + " cannot be used on Windows:";
        for (const std::string& line : walk.BadNames) error += "\n  " + line;
        return false;
    }
    // The walk's order is not key order: it enters folder "a" before it reaches "a.txt", yet
    // "a.txt" sorts before "a/b", as '.' is below '/'.
    std::sort(scan.Files.begin(), scan.Files.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return a.Key < b.Key; });
    return true;
}
