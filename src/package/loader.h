// The package at the end of a file (the program's own, or one the builder
// reads): trailer, header, the payload copied or inflated into a
// delete-on-close payload file, and the two text blocks.
#pragma once

#include <cstdint>
#include <string>

#include "base/result_code.h"
#include "package/container_format.h"
#include "package/package_extension.h"
#include "package/payload_reader.h"
#include "support/file_ops.h"

struct LoadedPackage {
    PackageHeader Header;
    // Delete-on-close: the system removes the file when it is closed.
    ScopedFile Payload;
    int32_t FolderRecordsStart = 0;
    // Text block 2, zero bytes turned into 0x01; empty when it has no bytes.
    std::string Description;
    // The extension area's fields (the description's zero bytes as 0x01
    // too); empty when the header announces none.
    PackageExtension Extension;

    PayloadReader Reader() const { return PayloadReader{Payload.Get()}; }
};

// Reads the package of the file at path into package (emptied first).
// Results: Ok, CannotOpenPackage, UnreadablePackage, TempSpaceFull,
// DamagedPackage (also for a damaged extension area), NotAPackage.
[[nodiscard]] ResultCode LoadPackage(const std::string& path, LoadedPackage& package);
// The same from a file its caller opened (NoFile gives CannotOpenPackage);
// closes it.
[[nodiscard]] ResultCode LoadPackageFrom(FileHandle file, LoadedPackage& package);
