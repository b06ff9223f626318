// Bytes for tests; see test_bytes.h.
#include "tests/tools/test_bytes.h"

#include <random>
#include <string>

#include "support/file_ops.h"

// Produces test data that is the same in every run. The generators use the raw output of
// std::mt19937, whose sequence the standard fixes for a given seed, and no distribution, whose
// results may differ between libraries.
std::vector<uint8_t> Bytes(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Utf16Bytes(std::u16string_view units)
{
    std::vector<uint8_t> bytes;
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::string content;
    if (!ReadWholeFile(path, content)) return {};
    return std::vector<uint8_t>(content.begin(), content.end());
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> TextBytes(size_t count, uint32_t seed)
{
    static const char* const Words[] = {"function", "return", "const", "value", "(", ")", "{", "}", ";", "\n",
                                        "if", "else", "node", "type", "=", "+", "0", "1", "name", "    "};
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        const std::string word = Words[random() % (sizeof Words / sizeof *Words)];
        bytes.insert(bytes.end(), word.begin(), word.end());
        bytes.push_back(' ');
    }
    // The last word may run past count, so the surplus is cut, perhaps in the middle of a word.
    bytes.resize(count);
    return bytes;
}

std::vector<uint8_t> PatternBytes(size_t count)
{
    static constexpr char Words[] = "copy 0x1F then 12 bytes, patch file.dll; ";
    std::vector<uint8_t> bytes(count);
    // Every 97 bytes the phrase skips one character: i = 96 reads position 96, i = 97 reads 98,
    // each taken modulo the phrase's 41 characters. The - 1 keeps the ending zero out.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(Words[(i + i / 97) % (sizeof Words - 1)]);
    return bytes;
}
