// The payload file as the record readers see it: the checked reads through
// which every later step takes data from the payload, and its position.
#pragma once

#include <cstdint>
#include <string>

#include "support/file_ops.h"

// The payload file, owned by whoever loaded the package (LoadedPackage);
// a reader only reads it and moves its position.
struct PayloadReader {
    FileHandle File = NoFile;
};

// Reads count bytes at the position. A read that delivers fewer bytes than
// asked fails too, so a payload cut short is never read as data.
[[nodiscard]] bool ReadPayloadBytes(PayloadReader& reader, void* buffer, int32_t count);
// Reads one ShortString (length byte and that many bytes); the value ends at
// the first zero byte among them.
[[nodiscard]] bool ReadPayloadString(PayloadReader& reader, std::string& text);
// Reads a 32-bit little-endian integer.
[[nodiscard]] bool ReadPayloadU32(PayloadReader& reader, uint32_t& value);

// The position, and the payload's length; -1 when the system cannot tell.
[[nodiscard]] int32_t PayloadPosition(const PayloadReader& reader);
[[nodiscard]] int32_t PayloadLength(const PayloadReader& reader);
// Moves to offset; false when the system did not get there.
bool SeekPayload(PayloadReader& reader, int32_t offset);
