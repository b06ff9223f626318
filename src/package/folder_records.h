// Reading the folder records into plain structs, for the applier's folder
// resolution and the builder's inspection alike. No system calls: what a
// record names is resolved by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "package/folder_format.h"
#include "package/payload_reader.h"

struct FolderRecord {
    FolderKind Kind = FolderKind::UserFolder;
    uint8_t Flags = 0;
    // FolderKind::RegistryValue only.
    uint32_t RootKey = 0;
    std::string SubKey;
    std::string ValueName;
};

// Reads one folder record at the payload's position. False when it does
// not read or its kind is not one this format knows.
[[nodiscard]] bool ReadFolderRecord(PayloadReader& reader, FolderRecord& record);
