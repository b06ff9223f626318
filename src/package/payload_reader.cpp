// The checked reads of the payload; see payload_reader.h.
#include "package/payload_reader.h"

#include <array>
#include <cstdint>

#include "package/container_format.h"
#include "support/text.h"

namespace {

// A length byte holds at most 255, so every ShortString fits and ReadPayloadString needs no range
// check.
constexpr int32_t ShortStringBufferSize = 256;

}  // namespace

bool ReadPayloadBytes(PayloadReader& reader, void* buffer, int32_t count)
{
    if (count < 0) return false;
    if (count == 0) return true;
    // A count that would carry the position past what 32 bits hold cannot
    // be a payload's.
    if (reader.Position > INT32_MAX - count) return false;
    if (SeekTo(reader.File, reader.Position) != reader.Position) return false;
    int32_t got = 0;
    if (!ReadBytesCounted(reader.File, buffer, count, got) || got != count) return false;
    reader.Position += count;
    return true;
}

bool ReadPayloadU32(PayloadReader& reader, uint32_t& value)
{
    std::array<uint8_t, 4> bytes;
    if (!ReadPayloadBytes(reader, bytes.data(), static_cast<int32_t>(bytes.size()))) return false;
    // Bytes 78 56 34 12 give 0x12345678; a failed read leaves value unchanged.
    value = Container::LoadLe32(bytes.data());
    return true;
}

bool ReadPayloadString(PayloadReader& reader, std::string& text)
{
    uint8_t length = 0;
    if (!ReadPayloadBytes(reader, &length, 1)) return false;
    std::array<char, ShortStringBufferSize> buffer;
    if (!ReadPayloadBytes(reader, buffer.data(), length)) return false;
    // The position is already past all length bytes, even if the text stops at an earlier zero, so
    // the next field lines up.
    text = TextFromBytes(buffer.data(), length);
    return true;
}

int32_t PayloadPosition(const PayloadReader& reader)
{
    return reader.Position;
}

int32_t PayloadLength(const PayloadReader& reader)
{
    return FileLength(reader.File);
}

bool SeekPayload(PayloadReader& reader, int32_t offset)
{
    if (offset < 0) return false;
    reader.Position = offset;
    return true;
}

FileHandle PayloadFile(const PayloadReader& reader)
{
    return reader.File;
}
