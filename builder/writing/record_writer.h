// Writes the folder data of a payload (what follows the two text blocks):
// the folder record and the folder section with its entry records; the
// delta streams inside them come from stream_writer.h. Shared by the tests
// and the builder. The layouts are in package/folder_format.h,
// package/entry_format.h and package/registry_format.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/entry_format.h"
#include "package/folder_records.h"
#include "package/registry_format.h"

using ByteVector = std::vector<uint8_t>;
using StreamSet = std::array<ByteVector, StreamCount>;

// ---- Fields ---------------------------------------------------------------

void PutU8(ByteVector& out, uint8_t value);
void PutU16(ByteVector& out, uint16_t value);  // little-endian
void PutU32(ByteVector& out, uint32_t value);  // little-endian
void PutBytes(ByteVector& out, std::span<const uint8_t> bytes);
// False, with out unchanged, for a text over 255 bytes.
[[nodiscard]] bool PutShortString(ByteVector& out, std::string_view text);
// Whether a size fits the format's signed 32-bit lengths.
constexpr bool FitsInt32(size_t size)
{
    return size <= static_cast<size_t>(INT32_MAX);
}

// ---- Records --------------------------------------------------------------
// Every writer appends to out and returns false, with out unchanged, when a
// field does not fit its width. Values are written as given, unchecked, so
// that tests can build damaged packages.

[[nodiscard]] bool WriteFolderRecord(ByteVector& out, const FolderRecord& record);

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
// package/registry_format.h. A body is its header followed by commands,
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
