// Byte layout of the patch package that is appended to the applier's own
// file. The loader and the package writer both build on these constants, so
// the two sides cannot drift apart.
//
// Package file of S bytes, found from its end; D comes from the trailer and
// counts the header, the payload area and the trailer itself:
//
//   0            S-D        S-D+78                         S-8       S
//   +------------+----------+------------------------------+---------+
//   | executable | header   | payload area (D-86 bytes):   | trailer |
//   | image      | 78 bytes | the payload as it is, one    |  8 bytes|
//   | (any)      |          | raw deflate or .xz stream    |         |
//   +------------+----------+------------------------------+---------+
//                |<------------------------- D ------------------->|
//
// Header (integers little-endian):
//   0   9  lead: "QRVPATCH" and a version byte; the loader never reads it
//   9   1  flags: bit 1 set = the payload area is one .xz stream (LZMA2,
//          CRC32 check, one block; whatever follows it is not read);
//          otherwise bit 0 set = raw deflate (RFC 1951, no zlib header,
//          32 KiB window); bit 2 set = the payload ends with an
//          extension area (package/extension_format.h); other bits are
//          not read. Readers of packages made before bit 1 take such an
//          area for a stored payload; those made before bit 2 never look
//          at the extension.
//  10  64  opaque block: with bit 2, where the extension area lies;
//          otherwise carried but not interpreted
//  74   2  L1, length of text block 1
//  76   2  L2, length of text block 2
//
// Trailer (little-endian):
//   0   4  D, unsigned
//   4   4  unused; written as 0, never read
//
// Payload, as extracted to the PayloadFile from offset 0:
//   0      L1   text block 1, skipped by the loader (at most 1001 bytes)
//   L1     L2   text block 2, the description: Big5, a zero byte is a line
//               break (at most 1002 bytes)
//   L1+L2  ...  folder record and folder section
//   ...    ...  with flag bit 2: the extension area, to the payload's end
#pragma once

#include <array>
#include <cstdint>

namespace Container {

inline constexpr int32_t LeadSize = 9;
inline constexpr int32_t FlagsOffset = 9;
inline constexpr int32_t OpaqueOffset = 10;
inline constexpr int32_t OpaqueSize = 64;
inline constexpr int32_t TextLength1Offset = 74;
inline constexpr int32_t TextLength2Offset = 76;
inline constexpr int32_t HeaderSize = 78;

inline constexpr int32_t TrailerSize = 8;
// The smallest D: a header and a trailer around an empty payload area.
inline constexpr int32_t MinDistance = HeaderSize + TrailerSize;

inline constexpr uint8_t CompressedFlag = 0x01;
inline constexpr uint8_t LzmaFlag = 0x02;
// The .xz decoder's memory limit: the builder's dictionaries are at most
// 64 MiB, which the decoder needs once more with a little over.
inline constexpr uint64_t LzmaMemoryLimit = 80ull << 20;
// Raw deflate: negative window bits tell zlib there is no header or Adler-32.
inline constexpr int DeflateWindowBits = -15;

// The loader keeps each text block in a fixed buffer of this size.
inline constexpr int32_t MaxTextBlock1 = 1001;
inline constexpr int32_t MaxTextBlock2 = 1002;

// The payload passes through buffers of this size on both sides of inflate
// (with 1 KB, a folder's payload took 14,000 reads and 14,000 writes).
inline constexpr int32_t ChunkSize = 32 * 1024;

// What the writer puts in the lead; for people looking at a package only.
inline constexpr char Magic[] = "QRVPATCH";
inline constexpr int32_t MagicSize = 8;
inline constexpr uint8_t FormatVersion = 1;

static_assert(sizeof Magic - 1 == MagicSize && MagicSize + 1 == LeadSize);
static_assert(FlagsOffset == LeadSize && OpaqueOffset == FlagsOffset + 1);
static_assert(TextLength1Offset == OpaqueOffset + OpaqueSize);
static_assert(TextLength2Offset == TextLength1Offset + 2);
static_assert(HeaderSize == TextLength2Offset + 2);
static_assert(MinDistance == 86);

constexpr uint16_t LoadLe16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

constexpr uint32_t LoadLe32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

constexpr void StoreLe16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

constexpr void StoreLe32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace Container

// The header as the loader keeps it.
// How the payload area holds the payload.
enum class PayloadMethod : uint8_t { Stored, Deflate, Lzma };

struct PackageHeader {
    std::array<uint8_t, Container::HeaderSize> Bytes{};
    bool Compressed() const { return Method() != PayloadMethod::Stored; }
    PayloadMethod Method() const
    {
        const uint8_t flags = Bytes[Container::FlagsOffset];
        if ((flags & Container::LzmaFlag) != 0) return PayloadMethod::Lzma;
        return (flags & Container::CompressedFlag) != 0 ? PayloadMethod::Deflate : PayloadMethod::Stored;
    }
    uint16_t TextLength1() const { return Container::LoadLe16(&Bytes[Container::TextLength1Offset]); }
    uint16_t TextLength2() const { return Container::LoadLe16(&Bytes[Container::TextLength2Offset]); }
};
