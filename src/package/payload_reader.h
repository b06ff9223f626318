// The payload file as the record readers see it: the checked reads through
// which every later step takes data from the payload, each at the reader's
// own position. Readers of one payload are independent: a nested read takes
// a copy of the reader, and no reader depends on the file's own cursor.
#pragma once

#include <cstdint>
#include <string>

#include "support/file_ops.h"

// The payload file, owned by whoever loaded the package (LoadedPackage);
// a reader only reads it, from its Position on.
struct PayloadReader {
    FileHandle File = NoFile;
    int32_t Position = 0;
};

// Reads count bytes at the position. A read that delivers fewer bytes than
// asked fails too, so a payload cut short is never read as data.
[[nodiscard]] bool ReadPayloadBytes(PayloadReader& reader, void* buffer, int32_t count);
// Reads one ShortString (length byte and that many bytes); the value ends at
// the first zero byte among them.
[[nodiscard]] bool ReadPayloadString(PayloadReader& reader, std::string& text);
// Reads a 32-bit little-endian integer.
[[nodiscard]] bool ReadPayloadU32(PayloadReader& reader, uint32_t& value);

// The reader's position, and the payload's length (-1 when the system
// cannot tell).
[[nodiscard]] int32_t PayloadPosition(const PayloadReader& reader);
[[nodiscard]] int32_t PayloadLength(const PayloadReader& reader);
// Moves the reader to offset; false for a negative one.
bool SeekPayload(PayloadReader& reader, int32_t offset);
// The payload's file, for a reader of its own positions (the decoder reads
// its streams where they lie).
[[nodiscard]] FileHandle PayloadFile(const PayloadReader& reader);
