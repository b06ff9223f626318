// Conversion of the description text.
#include "builder/inputs/description_text.h"

#include <cstdio>

#include "builder/names/name_conversion.h"
#include "support/big5.h"

// Where the first character with no Big5 form is, for the message: the
// character, its code point, and its line and column (counting characters)
// in the file.
std::string WhereWithoutBig5(std::string_view utf8)
{
    char32_t character = 0;
    const size_t at = FirstWithoutBig5(utf8, character);
    if (at == std::string_view::npos) return "";
    const auto continues = [&](size_t i) { return (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80; };
    int line = 1;
    int column = 1;
    for (size_t i = 0; i < at; ++i) {
        if (utf8[i] == '\n' || (utf8[i] == '\r' && utf8[i + 1] != '\n')) {
            ++line;
            column = 1;
        } else if (utf8[i] != '\r' && !continues(i)) {
            ++column;
        }
    }
    size_t end = at + 1;
    while (end < utf8.size() && continues(end)) ++end;
    char codePoint[16];
    std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(character));
    return ": " + std::string(utf8.substr(at, end - at)) + " (" + codePoint + ") at line " + std::to_string(line) +
           ", column " + std::to_string(column);
}

bool DescriptionOf(std::string_view utf8, std::string& big5, std::string& error, size_t limit)
{
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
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
        error = "the description has a character with no Big5 (code page 950) form" + WhereWithoutBig5(utf8);
        return false;
    }
    if (converted.size() > limit) {
        error = "the description is " + std::to_string(converted.size()) +
                " bytes long in Big5 (line breaks count one byte each); the limit is " + std::to_string(limit);
        return false;
    }
    big5 = std::move(converted);
    return true;
}

std::string DescriptionHead(std::string_view big5)
{
    size_t end = 0;
    while (end < big5.size()) {
        const size_t next = end + CharacterLength(big5, end, IsBig5LeadByte);
        if (next > MaxDescriptionBytes) break;
        end = next;
    }
    return std::string(big5.substr(0, end));
}
