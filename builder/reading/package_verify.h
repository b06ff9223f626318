// Verification of a package against the versions it was made from: for
// every old version, everything the applier would do to it is done here with
// the applier's own loader, entry reader, fingerprint test and delta decoder,
// and the result must be the new version, byte for byte.
#pragma once

#include <string>
#include <vector>

#include "builder/inputs/folder_scan.h"

struct VerifyCounts {
    int Entries = 0;
    int ChainsDecoded = 0;  // distinct chain starts decoded to the end
    int VersionsChecked = 0;
};

// False, with error naming the file and the version, when an old version
// would not become the new one: a chain that fails to decode or decodes to
// other bytes, an old file that no variant accepts, an added file whose
// content differs, a new file the package leaves out, or a package that the
// applier's reader refuses.
[[nodiscard]] bool VerifyPackage(const std::string& packagePath, const std::vector<FolderScan>& olds,
                                 const FolderScan& fresh, std::string& error, VerifyCounts* counts = nullptr);
