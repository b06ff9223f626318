// Byte-string helpers for fixed buffers, and the code page's rules for
// finding separators in paths whose Big5 names may hold a 0x5C trail byte.
#include "support/text.h"

#include <cstring>


void CopyToBuffer(char* buffer, std::string_view text)
{
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

std::string TextFromBytes(const char* bytes)
{
    return bytes == nullptr ? std::string() : std::string(bytes);
}

std::string TextFromBytes(const char* bytes, size_t size)
{
    if (bytes == nullptr) return {};
    const void* zero = std::memchr(bytes, '\0', size);
    return std::string(bytes, zero ? static_cast<const char*>(zero) - bytes : size);
}

std::string DecimalText(int32_t value)
{
    if (value == 0) return "0";
    // The magnitude in 64 bits, so that INT32_MIN has one too.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    char digits[12];  // "-2147483648" is 11 bytes
    size_t first = sizeof digits;
    while (magnitude > 0) {
        digits[--first] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (value < 0) digits[--first] = '-';
    return std::string(digits + first, sizeof digits - first);
}

// The Windows side's, which asks the family, is in wide_calls_win32.cpp.
#ifndef _WIN32
bool IsLeadByte(unsigned char byte)
{
    return IsBig5LeadByte(byte);
}
#endif

size_t LastSeparator(std::string_view path)
{
    size_t last = std::string_view::npos;
    // The trail byte may be 0x5C but is no separator.
    for (size_t i = 0; i < path.size(); i += CharacterLength(path, i, IsLeadByte)) {
        if (path[i] == '\\' || path[i] == '/') last = i;
    }
    return last;
}

void AppendHex(std::string& text, const uint8_t* bytes, size_t count)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 15];
    }
}

void AppendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

std::string Utf8FromUtf16(std::u16string_view units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t value = units[i];
        if (value >= 0xD800 && value < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            value = 0x10000 + ((value - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        AppendUtf8(out, value);
    }
    return out;
}
