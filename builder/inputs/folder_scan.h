// Lists the files of one version's folder as the package will name them:
// relative paths, their Big5 names and case-folded keys, sizes and times.
// Everything the applier could not handle is refused here, naming the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ScannedFile {
    std::string Path;      // relative, UTF-8, "/" between folders
    std::string Key;       // FoldCase(Path): equal keys are the same file on Windows
    std::string Name;      // the package name: Big5, "\" between folders
    std::string FullPath;  // where it lies on this machine
    int64_t Size = 0;
    int64_t ModifiedTime = 0;  // seconds since 1970, UTC
};

struct FolderScan {
    std::string Root;
    std::vector<ScannedFile> Files;          // sorted by Key
    std::map<std::string, std::string> Folders;  // key of every sub-folder -> its path
    std::vector<std::string> Excluded;           // relative paths an exclude pattern left out
    std::vector<std::string> EmptyFolders;       // keys of sub-folders that hold nothing at all
    const ScannedFile* Find(const std::string& key) const;
};

// Files of 2 GiB or more are outside the applier's signed 32-bit sizes.
inline constexpr int64_t MaxFileSize = INT32_MAX;

// Reads the tree under root, leaving out what an exclude pattern takes.
// Every bad name of the tree is reported at once, one a line.
// False, with error naming the file, for: a name with no Big5 form or over
// 255 bytes or one Windows cannot hold, a file of 2 GiB or more, anything but
// a regular file or a folder (a link to a folder included), two names that
// differ only in case, or a file or folder that cannot be read (the cause
// named).
[[nodiscard]] bool ScanFolder(const std::string& root, const std::vector<std::string>& excludes, FolderScan& scan,
                              std::string& error);
