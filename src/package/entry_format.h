// The entry records of a folder section: their kinds, fixed parts, flag bits
// and the fields that the applier keeps of them. Shared by the applier that
// reads them, the writer that makes them, the inspector and the tests.
//
// Record: a kind byte, then (integers little-endian)
//   0  end of section            nothing
//   1  patched file              fixed part (18), [window pair (8)], Name,
//                                VariantCount x { SourceName, variant record (32),
//                                [window pair (8)], streams 0-4 }
//   2  added file                Name, fixed part (10), content
//   3  removed file              Name
//   5  registry block            Length (4), body
// Names are ShortStrings (a length byte and that many bytes). Window pairs
// are present only when the entry's HasWindows flag is set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

enum class EntryKind : uint8_t {
    EndOfSection = 0,
    PatchedFile = 1,
    AddedFile = 2,
    RemovedFile = 3,
    RegistryBlock = 5,
};

// The kinds whose entry names a file of the folder.
constexpr bool IsFileKind(EntryKind kind)
{
    return kind == EntryKind::PatchedFile || kind == EntryKind::AddedFile || kind == EntryKind::RemovedFile;
}

inline constexpr int MaxVariants = 20;  // source variants per patched entry
// The longest ShortString: its length is one byte.
inline constexpr size_t MaxShortStringBytes = 255;
inline constexpr int StreamCount = 5;   // delta streams per variant

// Patched file, fixed part.
namespace PatchedFixed {
inline constexpr int32_t NewCrc = 0;
inline constexpr int32_t NewSize = 4;
inline constexpr int32_t NewTime = 8;
inline constexpr int32_t Reserved = 12;
inline constexpr int32_t VariantCount = 14;
inline constexpr int32_t EntryFlags = 16;
inline constexpr int32_t Reserved2 = 17;
inline constexpr int32_t Size = 18;
}  // namespace PatchedFixed

// Variant record: StreamLength of stream k at StreamLengths + 4 k.
namespace VariantRecord {
inline constexpr int32_t SourceCrc = 0;
inline constexpr int32_t SourceSize = 4;
inline constexpr int32_t StreamLengths = 8;
inline constexpr int32_t GroupSize = 28;
inline constexpr int32_t DecoderFlags = 30;
inline constexpr int32_t RunPieceSize = 31;
inline constexpr int32_t Size = 32;
}  // namespace VariantRecord
static_assert(VariantRecord::StreamLengths + 4 * StreamCount == VariantRecord::GroupSize);

// Added file, fixed part.
namespace AddedFixed {
inline constexpr int32_t AddedSize = 0;
inline constexpr int32_t AddedTime = 4;
inline constexpr int32_t Reserved = 8;
inline constexpr int32_t Size = 10;
}  // namespace AddedFixed

// Window pair: Start, then Length, both signed.
inline constexpr int32_t WindowPairSize = 8;
// Registry block: its body's Length.
inline constexpr int32_t BlockLengthSize = 4;

// EntryFlags of a patched-file entry.
inline constexpr uint8_t HasWindowsFlag = 0x01;  // window pairs follow the fixed part and each variant
inline constexpr uint8_t OptionalFlag = 0x02;    // the upgrade can complete without this file
inline constexpr uint8_t QuietFlag = 0x04;       // no warning when an optional file is not built

// DecoderFlags of a source variant.
inline constexpr uint8_t SpansOutputFlag = 0x01;   // the size bound covers source and output together
inline constexpr uint8_t LiteralExtraFlag = 0x02;  // extra bytes are written as they are
// The variant's streams rebuild the reference-transformed form of the next
// version (pe/reference_transform.h, its version 1, or 2 with
// ReferenceHandlerTablesFlag) from the source's, which the applier encodes
// with labels by rank, the exception directory's fields too with
// ReferenceExceptionsFlag and the rvas of the exception handlers' tables
// with ReferenceHandlerTablesFlag; the next version is then decoded
// from what the streams rebuilt. The delta's source is the encoded source
// (its length, not SourceSize, is the decoder's boundary), and its expected
// length is EncodedLengthBound of the version it rebuilds, for the source's
// label count: the encoded form's own header says where it ends. SourceCrc
// and SourceSize stay those of the source as installed. A reader of the
// original format knows none of these flags, and a stub that applies
// version 1 alone does not know ReferenceHandlerTablesFlag.
inline constexpr uint8_t ReferenceTransformFlag = 0x04;
inline constexpr uint8_t ReferenceExceptionsFlag = 0x08;
inline constexpr uint8_t ReferenceHandlerTablesFlag = 0x10;

// A byte range left out of a file's checksum; Length 0 means none.
struct ExcludedWindow {
    int32_t Start = 0;
    int32_t Length = 0;
};

struct SourceVariant {
    std::string SourceName;
    uint32_t SourceCrc = 0;
    int32_t SourceSize = 0;
    std::array<int32_t, StreamCount> StreamLength{};
    uint16_t GroupSize = 0;
    uint8_t DecoderFlags = 0;
    uint8_t RunPieceSize = 0;
    ExcludedWindow Window;
    int32_t StreamStart = 0;  // payload offset of stream 0
};

// What the applier keeps of the entry record last read.
struct CurrentEntry {
    std::string Name;  // the %m of messages
    uint32_t NewCrc = 0;
    int32_t NewSize = 0;
    uint32_t NewTime = 0;
    uint16_t VariantCount = 0;
    uint8_t EntryFlags = 0;
    bool Optional = false;
    ExcludedWindow Window;
    int32_t ExpectedTotal = 0;
    std::array<SourceVariant, MaxVariants> Variants;
    int32_t AddedSize = 0;
    uint32_t AddedTime = 0;
    int32_t BodyStart = 0;  // payload offset of added content or registry body
    int32_t BodyLength = 0;  // registry block: its Length
};
