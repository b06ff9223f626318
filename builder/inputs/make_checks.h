// Checks of a make that guard against easy, costly mistakes: an output that
// would overwrite an input, a package that would retire an installation,
// selection patterns that take nothing, and a payload past the format's
// size before any encoding starts.
#pragma once

#include <string>
#include <vector>

#include "builder/inputs/folder_rules.h"
#include "builder/inputs/folder_scan.h"

// False, with error, when the output (links resolved, the file itself need
// not exist) is an input file, the stub, or lies inside an input folder.
[[nodiscard]] bool CheckOutputPath(const std::string& output, const std::vector<std::string>& inputFolders,
                                   const std::vector<std::string>& inputFiles, std::string& error);

// False, with error, when the plan retires all or most (more than half) of
// the files of some old version: usually a wrong or empty --new folder.
[[nodiscard]] bool CheckRetirement(const std::vector<FolderScan>& olds, const std::vector<PlannedEntry>& plan,
                                   std::string& error);

struct SelectionPatterns {
    std::vector<std::string> Optional;
    std::vector<std::string> SilentOptional;
    std::vector<std::string> Keep;
    std::vector<std::string> Exclude;
};

// One warning per pattern that has no effect: an --exclude that leaves
// nothing out, a --keep that keeps no file, an --optional or --silent-optional that
// takes no patched file.
std::vector<std::string> UnusedPatterns(const SelectionPatterns& patterns, const std::vector<FolderScan>& olds,
                                        const FolderScan& fresh, const std::vector<PlannedEntry>& plan);

// Warnings naming the empty folders that the package cannot give the new
// version's shape: it makes folders only for the files it puts in them, and
// never removes one. So an empty folder of the new version is not made
// where an old version lacks it, and a folder the new version no longer has
// stays behind, emptied of its retired files.
std::vector<std::string> EmptyFolderWarnings(const std::vector<FolderScan>& olds, const FolderScan& fresh,
                                             const std::vector<PlannedEntry>& plan);

// False, with error, when the added contents alone would carry the payload
// past the signed 32-bit offsets the applier reads it by.
[[nodiscard]] bool CheckPayloadSize(const std::vector<PlannedEntry>& plan, std::string& error);
