// The folder records of a payload: which folders a package upgrades. Shared
// by the applier, the writer, the inspector and the tests.
//
// The folder records stand one after another behind the two text blocks
// (integers little-endian):
//
//   0  1      kind: a FolderKind
//   1  1      flags: MoreFoldersFlag = another folder record follows this one
//   2  4      kind 1 only: root key, a predefined key handle's 32-bit value
//   6  1+n    kind 1 only: ShortString, sub-key below the root key
//   7+n 1+m   kind 1 only: ShortString, value name (empty: default value)
//
// The folder sections follow the last record, in folder order: folder 0's
// right behind it, each later one right behind the previous section's
// end-of-section record. A section is its BackupFolderName (ShortString)
// and entry records (package/entry_format.h) up to one of kind 0.
#pragma once

#include <cstdint>

enum class FolderKind : uint8_t {
    UserFolder = 0,     // the folder the user gave
    RegistryValue = 1,  // a folder named by a registry value
    WindowsFolder = 2,  // the Windows directory
    SystemFolder = 3,   // the System directory
};

inline constexpr uint8_t MoreFoldersFlag = 0x02;
inline constexpr int32_t FolderRecordHeadSize = 2;  // kind and flags

// At most this many folder records: the applier's folder table size.
inline constexpr int MaxFolders = 20;
