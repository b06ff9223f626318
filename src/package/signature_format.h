// Where an Authenticode signature sits in a package file, and the PE header
// fields that say so. A signing tool (signtool, osslsigncode) pads the file
// with zero bytes to a multiple of 8 and appends the certificate table; the
// security entry of the optional header's data directory points at it. The
// package then ends where the padding begins:
//
//   0            E                       P         T                   S
//   +------------+-----------------------+---------+-------------------+
//   | image      | package (header ...   | 0..7    | certificate table |
//   | (sections) | ... trailer)          | zeros   | (T = entry offset)|
//   +------------+-----------------------+---------+-------------------+
//
// E is the end of the image's headers and sections, P the package's end and
// T + entry size = S. The builder pads every package to a multiple of 8, so
// that its signature needs no padding (P = T).
#pragma once

#include <cstdint>

namespace Signature {

// MZ header: its offset of the PE header.
inline constexpr int32_t PeOffsetField = 0x3C;
inline constexpr int32_t DosHeaderSize = 0x40;

// PE signature "PE\0\0" and the COFF file header behind it.
inline constexpr int32_t PeSignatureSize = 4;
inline constexpr int32_t CoffSectionCountOffset = 4 + 2;
inline constexpr int32_t CoffOptionalSizeOffset = 4 + 16;
inline constexpr int32_t CoffEnd = 4 + 20;

// Optional header, from its start.
inline constexpr uint16_t Pe32Magic = 0x10B;
inline constexpr uint16_t Pe32PlusMagic = 0x20B;
inline constexpr int32_t SizeOfHeadersOffset = 60;
inline constexpr int32_t CheckSumOffset = 64;
// Where the directory count and the directories lie, PE32 and PE32+.
inline constexpr int32_t Pe32DirectoryCountOffset = 92;
inline constexpr int32_t Pe32PlusDirectoryCountOffset = 108;
inline constexpr int32_t DirectoryEntrySize = 8;  // offset (or RVA) and size
inline constexpr int32_t SecurityDirectory = 4;   // its offset is a file offset, not an RVA

// Section table entries.
inline constexpr int32_t SectionEntrySize = 40;
inline constexpr int32_t SectionRawSizeOffset = 16;
inline constexpr int32_t SectionRawPointerOffset = 20;

// WIN_CERTIFICATE: length (4), revision (2), type (2), then the PKCS#7
// SignedData; the table is a list of these, each padded to 8 bytes.
inline constexpr int32_t CertificateHeaderSize = 8;
inline constexpr uint16_t CertificateTypePkcsSignedData = 0x0002;

// Zero bytes a signing tool puts before the table.
inline constexpr int32_t MaxPadding = 7;
inline constexpr int32_t Alignment = 8;

}  // namespace Signature
