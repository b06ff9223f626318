// Reads a finished package with the applier's own loader and entry reader
// (compiled natively), for inspection and verification: header, text
// blocks, folder record, backup folder name and every entry record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/writing/record_writer.h"
#include "package/entry_format.h"
#include "package/folder_records.h"
#include "package/loader.h"
#include "package/package_extent.h"

// A registry block read command by command: the header's check, each
// command, then the end command or the place where the block is damaged.
struct RegistryItem {
    enum { Check, OpenKey, SetValue, End, Damaged } Kind;
    uint32_t Root = 0;
    std::string Key;
    std::string Name;
    uint32_t Type = 0;
    std::vector<uint8_t> Data;
};

struct PackageEntry {
    uint8_t Kind = 0;
    CurrentEntry Fields;           // as the entry reader left it (Variants up to VariantCount)
    std::vector<uint8_t> Registry;  // kind 5: the block's body
    std::vector<RegistryItem> RegistryItems;  // kind 5: the body as the applier reads it
};

struct PackageContents {
    int64_t FileSize = 0;
    PackageExtent Extent;  // where the package ends; a signed file's certificate table
    std::string StubArch = "unknown";  // "x86" or "x64": what the applier stub is built for
    std::string Elevation = "unknown";  // "admin" or "user": the rights the stub's manifest asks for
    std::string ElevationProblem;       // why it is unknown
    int64_t AreaSize = 0;     // the payload area: stored or deflated payload
    int64_t PayloadSize = 0;  // the payload once extracted
    PackageHeader Header;
    std::string TextBlock1;
    std::string Description;  // zero bytes (line breaks) as the loader leaves them: 0x01
    PackageExtension Extension;  // the extension area's fields, as the loader leaves them
    FolderRecord Folder;
    std::string BackupFolderName;
    std::vector<PackageEntry> Entries;
    // The package as loaded: its payload file stays open for decoding until
    // ClosePackage or the contents go.
    LoadedPackage Package;
};

// Loads the package into contents (its payload file stays open for
// decoding) and reads all of it. False, with error, when the loader or the
// entry reader refuses it.
[[nodiscard]] bool OpenPackage(const std::string& path, PackageContents& contents, std::string& error);
// Closes the payload file, which deletes it.
void ClosePackage(PackageContents& contents);

// Copies count payload bytes at offset into a new delete-on-close file,
// positioned at its start; NoFile on failure.
[[nodiscard]] FileHandle PayloadPieceFile(const PackageContents& contents, int32_t offset, int32_t count);
