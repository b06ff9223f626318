// Conversion of the description text.
#include "builder/inputs/description_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "builder/names/name_conversion.h"

namespace {

// The length of the UTF-8 character that starts with lead (valid text).
size_t CharacterLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Where the first character with no Big5 form is, for the message: the
// character, its code point, and its line and column (counting characters)
// in the file.
std::string FirstWithoutBig5(std::string_view utf8)
{
    int line = 1;
    int column = 1;
    std::string ignored;
    for (size_t i = 0; i < utf8.size();) {
        const size_t length = std::min(CharacterLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        const std::string_view character = utf8.substr(i, length);
        if (character == "\n" || (character == "\r" && (i + 1 >= utf8.size() || utf8[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (character != "\r") {
            if (!Utf8ToBig5(character, ignored)) {
                uint32_t code = length == 1 ? static_cast<unsigned char>(character[0])
                                            : static_cast<unsigned char>(character[0]) & (0x7F >> length);
                for (size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(character[k]) & 0x3F);
                char codePoint[16];
                std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(code));
                return ": " + std::string(character) + " (" + codePoint + ") at line " + std::to_string(line) +
                       ", column " + std::to_string(column);
            }
            ++column;
        }
        i += length;
    }
    return "";
}

}  // namespace

bool DescriptionOf(std::string_view utf8, std::string& big5, std::string& error)
{
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    const std::string_view whole = utf8;
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.remove_suffix(1);
    std::string lines;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            lines += '\0';
        } else if (utf8[i] == '\n') {
            lines += '\0';
        } else {
            lines += utf8[i];
        }
    }
    if (!IsValidUtf8(lines)) {
        error = "the description is not UTF-8 text";
        return false;
    }
    std::string converted;
    if (!Utf8ToBig5(lines, converted)) {
        error = "the description has a character with no Big5 (code page 950) form" + FirstWithoutBig5(whole);
        return false;
    }
    if (converted.size() > MaxDescriptionBytes) {
        error = "the description is " + std::to_string(converted.size()) +
                " bytes long in Big5 (line breaks count one byte each); the limit is " +
                std::to_string(MaxDescriptionBytes);
        return false;
    }
    big5 = std::move(converted);
    return true;
}
