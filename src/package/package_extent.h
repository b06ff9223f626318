// Where the package of a file ends: at the file's end, or, in a file signed
// after it was built, before the certificate table and its padding. The one
// rule for the applier's loader and the builder's reading.
#pragma once

#include <cstdint>
#include <span>

#include "base/result_code.h"
#include "support/file_ops.h"

struct PackageExtent {
    int32_t End = 0;                // the package's trailer ends here
    int32_t CertificateOffset = 0;  // the certificate table; 0 when unsigned
    int32_t CertificateSize = 0;
    // Where the two fields lie that a signature's digest leaves out: the
    // optional header's checksum and the security directory entry.
    int32_t CheckSumAt = 0;
    int32_t SecurityEntryAt = 0;
};

// Reads the PE headers of file (size bytes). A file without a security
// directory entry, or that is no PE image, ends its package at size. Results:
// Ok; DamagedPackage when the entry does not describe a table that follows
// the image and ends at the file's end, or no package ends in the few zero
// bytes before it.
[[nodiscard]] ResultCode LocatePackage(FileHandle file, int32_t size, PackageExtent& extent);
// Whether an image in memory (a stub) has a security directory entry: a
// package appended to it would leave that signature's table in the middle.
[[nodiscard]] bool ImageHasSignature(std::span<const uint8_t> image);
