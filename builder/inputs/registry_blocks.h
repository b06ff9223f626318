// make's registry blocks: each --registry file read and turned into the
// body of one block, behind the value that must exist before the package
// changes anything (--registry-check, or the --target value when the folder
// is taken from the registry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/folder_records.h"

// One body per file, in the order given; none without files. requiredKeys
// gains the keys the blocks open (UTF-8, each once), warnings a line for
// each key without values, which is left out. False, with error, for a
// check that is missing or malformed, or a file that cannot be read or that
// the .reg reader refuses.
[[nodiscard]] bool ReadRegistryBlocks(const std::vector<std::string>& files, const std::string& registryCheck,
                                      const FolderRecord& folder, std::vector<std::vector<uint8_t>>& bodies,
                                      std::vector<std::string>& requiredKeys, std::vector<std::string>& warnings,
                                      std::string& error);
