// The longest full path a package makes the applier use on the target
// machine, against Windows' path limit (MAX_PATH, 260 bytes with the
// closing zero: the applier's ANSI calls count Big5 bytes). Besides the
// installed file itself the applier builds, inside the install folder:
//   PATCH0.TMP\NAME             the new file, staged (the scratch folder)
//   PATCH0.TMP\QRVOLD.TMP\NAME  an older backup copy, kept aside
//   BACKUP\NAME                 the replaced or retired file
// The install folder's length is not known when the package is made: it is
// assumed (InstallFolderLength), or known for the Windows and System folders.
#pragma once

#include <string>
#include <vector>

#include "builder/inputs/folder_rules.h"

inline constexpr int WindowsPathLimit = 259;      // MAX_PATH less the closing zero
inline constexpr int DefaultInstallFolderLength = 60;  // e.g. C:\Program Files (x86)\Vendor Name\Product Name 2

struct PathLengthCheck {
    int InstallFolderLength = DefaultInstallFolderLength;
    int MaxPath = 0;  // refuse past this; 0: warn past WindowsPathLimit
};

// The longest path of one package name (Big5) below an install folder of
// the given length, with the backup folder's name (Big5).
int LongestPathOf(const std::string& name, const std::string& backupFolder, int installFolderLength);

// Past the limit (MaxPath, or WindowsPathLimit when it is 0), names the
// file with the longest path and counts the others: as error when MaxPath
// is given (false), else as warning (true, warning empty when all fit).
[[nodiscard]] bool CheckPathLength(const std::vector<PlannedEntry>& plan, const std::string& backupFolder,
                                   const PathLengthCheck& check, std::string& warning, std::string& error);
