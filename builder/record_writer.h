// Writes the folder data of a payload (what follows the two text blocks):
// the folder record, the folder section with its entry records, and the
// delta streams of source variants. Shared by the tests and the builder.
//
// Folder record: kind (1), flags (1); kind 1 adds root key (4), sub-key and
// value name (ShortStrings). Folder section: BackupFolderName (ShortString),
// then entry records up to one of kind 0; their layout is documented with
// the entry reader (src/package/entry_reader.cpp) and the stream format with
// the decoder (src/engine/delta_decoder.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.h"
#include "package/entry_format.h"

using ByteVector = std::vector<uint8_t>;
using StreamSet = std::array<ByteVector, StreamCount>;

// ---- Fields ---------------------------------------------------------------

void PutU8(ByteVector& out, uint8_t value);
void PutU16(ByteVector& out, uint16_t value);  // little-endian
void PutU32(ByteVector& out, uint32_t value);  // little-endian
void PutBytes(ByteVector& out, std::span<const uint8_t> bytes);
// False, with out unchanged, for a text over 255 bytes.
[[nodiscard]] bool PutShortString(ByteVector& out, std::string_view text);

// ---- Records --------------------------------------------------------------
// Every writer appends to out and returns false, with out unchanged, when a
// field does not fit its width. Values are written as given, unchecked, so
// that tests can build damaged packages.

enum class FolderKind : uint8_t { UserFolder = 0, RegistryValue = 1, WindowsFolder = 2, SystemFolder = 3 };

struct FolderRecordFields {
    uint8_t Kind = 0;  // a FolderKind, or any byte
    uint8_t Flags = 0;
    uint32_t RootKey = 0;   // kind 1 only: a predefined root key's value
    std::string SubKey;     // kind 1 only
    std::string ValueName;  // kind 1 only; empty: the key's default value
};
[[nodiscard]] bool WriteFolderRecord(ByteVector& out, const FolderRecordFields& record);

// The start of a folder section: its BackupFolderName.
[[nodiscard]] bool WriteSectionStart(ByteVector& out, std::string_view backupFolderName);


struct VariantData {
    // SourceName, the variant record's fields and Window; StreamStart unused.
    SourceVariant Record;
    StreamSet Streams;
};

struct PatchedFileFields {
    std::string Name;
    uint32_t NewCrc = 0;
    int32_t NewSize = 0;
    uint32_t NewTime = 0;
    uint16_t Reserved = 0;  // bytes 12-13 of the fixed part
    uint8_t EntryFlags = 0;
    uint8_t Reserved2 = 0;  // byte 17 of the fixed part
    ExcludedWindow Window;  // written only with HasWindowsFlag
    std::vector<VariantData> Variants;
};

// The 32-byte variant record, with StreamLength exactly as given.
void WriteVariantRecord(ByteVector& out, const SourceVariant& record);
// Kind 1. VariantCount is the number of variants, each variant's StreamLength
// the length of its streams (Record.StreamLength is not consulted).
[[nodiscard]] bool WritePatchedFile(ByteVector& out, const PatchedFileFields& entry);
// Kind 2: AddedSize is the content's length.
[[nodiscard]] bool WriteAddedFile(ByteVector& out, std::string_view name, std::span<const uint8_t> content,
                                  uint32_t addedTime, uint16_t reserved = 0);
// Kind 3.
[[nodiscard]] bool WriteRemovedFile(ByteVector& out, std::string_view name);
// Kind 5: Length is the body's length.
[[nodiscard]] bool WriteRegistryBlock(ByteVector& out, std::span<const uint8_t> body);
// Kind 0.
void WriteEndOfSection(ByteVector& out);

// ---- Registry block bodies ------------------------------------------------
// The body that WriteRegistryBlock frames; layout in
// src/engine/registry_changes.h. A body is its header followed by commands,
// the last of them command 0.

struct RegistryHeaderFields {
    uint32_t RootKey = 0;   // a predefined root key's 32-bit value
    std::string SubKey;
    std::string ValueName;  // empty: the key's default value
    uint32_t Unused = 0;    // the two fields the applier passes over
    uint8_t Unused2 = 0;
};
[[nodiscard]] bool WriteRegistryHeader(ByteVector& out, const RegistryHeaderFields& header);
// Command 0, the end of the block.
void WriteRegistryEnd(ByteVector& out);
// Command 1: open that key; it becomes the current key.
[[nodiscard]] bool WriteOpenKeyCommand(ByteVector& out, uint32_t rootKey, std::string_view subKey);
// Command 2: set a value of the current key; the length is the data's.
[[nodiscard]] bool WriteSetValueCommand(ByteVector& out, std::string_view valueName, uint32_t type,
                                        std::span<const uint8_t> data);
// A bare code byte, such as one the applier does not know.
void WriteRegistryCode(ByteVector& out, uint8_t code);

// ---- Checksums ------------------------------------------------------------

// Crc32 as the applier computes it (register from 0xFFFFFFFF, no final
// inversion), with an excluded window as in a file fingerprint: length 0
// means none; a window reaching past the end leaves the bytes before it.
uint32_t Crc32Of(std::span<const uint8_t> bytes, ExcludedWindow window = {});

// ---- Delta streams --------------------------------------------------------

struct DecoderParams {
    uint16_t GroupSize = 1;
    uint8_t DecoderFlags = 0;
    uint8_t RunPieceSize = 255;
};

// The bound that decides how many bytes a number may have.
int64_t SizeBoundFor(int32_t sourceSize, int32_t outputLength, uint8_t decoderFlags);
// The largest magnitude a number can carry under that bound.
uint32_t MaxMagnitude(int64_t sizeBound);

// The five streams being written, with the fill state of the two bit
// streams (1 and 2), whose bytes fill from the least significant bit up.
struct StreamWriter {
    StreamSet Bytes;
    std::array<int, StreamCount> BitsUsed{8, 8, 8, 8, 8};  // 8: the next bit opens a byte
};
void PutBit(StreamWriter& streams, int stream, bool bit);

// Writes number value into streams 0, 1 and 2 in as few bytes as it needs.
// negativeZero writes 0 with its sign bit set. False, with nothing written,
// when the magnitude needs more bytes than sizeBound allows.
[[nodiscard]] bool PutNumber(StreamWriter& streams, int64_t sizeBound, int32_t value, bool negativeZero = false);

// Writes delta commands while keeping the decoder's state and the output it
// will produce, so that callers name window positions and wanted bytes and
// the streams come out right. Only commands whose window reads lie wholly
// within the source or the output already written are accepted, so the
// streams decode the same whatever a decoder does with short reads. A refused
// command writes nothing and sets Failed, after which the writer takes no
// more commands (until a caller that expected the refusal clears it).
struct DeltaWriter {
    std::span<const uint8_t> Source;
    int32_t ExpectedLength = 0;  // the decoder's expected output length
    DecoderParams Params;
    int64_t SizeBound = 0;
    StreamWriter Streams;
    ByteVector Output;  // what the decoder has written after these commands

    int64_t PrevPos = 0;
    int64_t PrevLen = 0;
    int32_t ExtraLen = 0;
    int64_t GroupLeft = 0;
    bool Failed = false;
};

void StartDelta(DeltaWriter& writer, std::span<const uint8_t> source, int32_t expectedLength,
                const DecoderParams& params);
// True when the next copy reads a new extra length.
bool CopyStartsGroup(const DeltaWriter& writer);
// A skip (number 0).
bool PutSkip(DeltaWriter& writer, bool negativeZero = false);
// A copy of length bytes from window position (source below its size, the
// output from there on), followed by the extra bytes as they should appear
// in the output. When a group starts, extra's length becomes ExtraLen
// (at most 255); otherwise it must equal ExtraLen.
bool PutCopy(DeltaWriter& writer, int64_t position, int32_t length, std::span<const uint8_t> extra = {});

enum class RunMode {
    Literal,          // every piece literal
    Added,            // every piece added to window bytes; refused where none
    AddedWherePossible,
};
// One run command producing bytes (1 to MaxMagnitude of them).
bool PutRun(DeltaWriter& writer, std::span<const uint8_t> bytes, RunMode mode);
// The variant: SourceCrc and SourceSize of the source, the parameters, the
// streams and their lengths. SourceName and Window are left empty.
VariantData FinishDelta(const DeltaWriter& writer);

// Two simple encoders that always give valid streams for any source and
// target. False when the sizes are out of range or RunPieceSize is 0 while
// bytes must be run.
// (a) the whole target as literal runs;
[[nodiscard]] bool EncodeAllLiteral(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                    const DecoderParams& params, VariantData& variant);
// (b) copies of the common prefix and suffix around a literal middle.
[[nodiscard]] bool EncodePrefixSuffix(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                      const DecoderParams& params, VariantData& variant);
