// Packages for tests, made from real file contents with the record writer:
// patched-file chains, added and removed files, the folder data of one
// folder of the user's kind. Each writer fails the test when it refuses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "builder/writing/record_writer.h"
#include "tests/tools/test_bytes.h"

// A patched-file entry whose variants form a chain: variant i rebuilds
// versions[i + 1] from versions[i]; the last version is the new one.
PatchedFileFields PatchedChain(std::string_view name, std::initializer_list<std::string_view> versions,
                               uint32_t newTime = 0, uint8_t entryFlags = 0);

// Folder data of one folder of the user's kind: its record, the section's
// BackupFolderName, the entries as given and the end of the section.
ByteVector UserFolderData(std::string_view backupFolderName, const ByteVector& entries);

void AddPatched(ByteVector& out, const PatchedFileFields& entry);
void AddAdded(ByteVector& out, std::string_view name, std::string_view content, uint32_t time = 0);
void AddRemoved(ByteVector& out, std::string_view name);
