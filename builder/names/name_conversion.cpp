// UTF-8 to Big5 and back by the tables of code page 950 that glibc's iconv
// gives on the build machine (tools/make_cp950_tables.py), so that every
// builder converts as the Linux one did with iconv itself; and the case
// folding Windows applies to file names.
#include "builder/names/name_conversion.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "cp950_tables.h"
#include "package/entry_reader.h"
#include "support/big5.h"

namespace {

// Where key stands in a sorted table; the table's size when it is not there.
template <typename Key, size_t Size>
size_t IndexOf(const Key (&table)[Size], Key key)
{
    const Key* found = std::lower_bound(std::begin(table), std::end(table), key);
    return found != std::end(table) && *found == key ? static_cast<size_t>(found - table) : Size;
}

// Decodes one UTF-8 sequence at text[at]; 0 length when it is malformed.
char32_t DecodeOne(std::string_view text, size_t at, size_t& length)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    size_t count = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + count > text.size()) return 0;
    for (size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < Smallest[count] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    length = count;
    return value;
}

char32_t UpperOf(char32_t c)
{
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // full-width a-z
    if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return c - 0x20;  // Greek; final sigma has no capital here
    if (c >= 0x0430 && c <= 0x044F) return c - 0x20;  // Cyrillic
    if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
    return c;
}

}  // namespace

bool IsValidUtf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        (void)DecodeOne(text, at, length);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool Utf8ToBig5(std::string_view utf8, std::string& big5)
{
    std::string result;
    result.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        size_t length = 0;
        const char32_t c = DecodeOne(utf8, at, length);
        if (length == 0) return false;
        at += length;
        const size_t i = IndexOf(Cp950::EncodedValues, c);
        if (i == std::size(Cp950::EncodedValues)) return false;
        const uint16_t code = Cp950::EncodedCodes[i];
        if (code == Cp950::Dropped) continue;  // a tag character, which iconv leaves out
        if (code > 0xFF) result += static_cast<char>(code >> 8);
        result += static_cast<char>(code & 0xFF);
    }
    big5 = std::move(result);
    return true;
}

size_t FirstWithoutBig5(std::string_view utf8, char32_t& character)
{
    for (size_t at = 0; at < utf8.size();) {
        size_t length = 0;
        character = DecodeOne(utf8, at, length);
        if (length == 0 || IndexOf(Cp950::EncodedValues, character) == std::size(Cp950::EncodedValues)) return at;
        at += length;
    }
    return std::string_view::npos;
}

bool Big5ToUtf8(std::string_view big5, std::string& utf8)
{
    std::string result;
    result.reserve(big5.size() * 3 / 2);
    const size_t absent = std::size(Cp950::DecodedCodes);
    for (size_t at = 0; at < big5.size();) {
        const auto lead = static_cast<unsigned char>(big5[at]);
        size_t i = IndexOf(Cp950::DecodedCodes, static_cast<uint16_t>(lead));
        size_t length = 1;
        // A byte that is no character alone leads a pair; alone at the end
        // it is cut off, which iconv refuses too.
        if (i == absent && at + 1 < big5.size()) {
            const auto trail = static_cast<unsigned char>(big5[at + 1]);
            i = IndexOf(Cp950::DecodedCodes, static_cast<uint16_t>(lead << 8 | trail));
            length = 2;
        }
        if (i == absent) return false;
        AppendUtf8(result, Cp950::DecodedValues[i]);
        at += length;
    }
    utf8 = std::move(result);
    return true;
}

bool Utf8ToUtf16Le(std::string_view utf8, std::string& utf16)
{
    std::string result;
    result.reserve(utf8.size() * 2);
    const auto append = [&](char32_t unit) {
        result += static_cast<char>(unit & 0xFF);
        result += static_cast<char>(unit >> 8);
    };
    for (size_t at = 0; at < utf8.size();) {
        size_t length = 0;
        const char32_t c = DecodeOne(utf8, at, length);
        if (length == 0) return false;
        at += length;
        if (c < 0x10000) {
            append(c);
        } else {
            append(0xD800 | ((c - 0x10000) >> 10));
            append(0xDC00 | ((c - 0x10000) & 0x3FF));
        }
    }
    utf16 = std::move(result);
    return true;
}

std::string FoldCase(std::string_view utf8)
{
    std::string folded;
    folded.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        size_t length = 0;
        const char32_t c = DecodeOne(utf8, at, length);
        if (length == 0) {  // not UTF-8: kept byte for byte
            folded += utf8[at++];
            continue;
        }
        AppendUtf8(folded, UpperOf(c));
        at += length;
    }
    return folded;
}

bool PackageNameOf(std::string_view relativeUtf8, std::string& big5, std::string& error)
{
    if (!IsValidUtf8(relativeUtf8)) {
        error = "the name is not valid UTF-8";
        return false;
    }
    std::string converted;
    if (!Utf8ToBig5(relativeUtf8, converted)) {
        error = "the name has a character with no Big5 (code page 950) form";
        return false;
    }
    // "/" never occurs inside a Big5 character, so the swap is safe; a "\\"
    // in a Linux name would become a separator on Windows.
    size_t componentStart = 0;
    for (size_t i = 0; i <= converted.size(); ++i) {
        const auto byte = i < converted.size() ? static_cast<unsigned char>(converted[i]) : '/';
        if (i < converted.size() && CharacterLength(converted, i, IsBig5LeadByte) == 2) {
            ++i;  // the trail byte may be 0x5C: it belongs to the character
            continue;
        }
        if (byte == '\\') {
            error = "the name holds a backslash, which Windows takes for a folder separator";
            return false;
        }
        if (byte < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(byte)) != std::string_view::npos) {
            error = "the name holds a character that Windows does not allow in file names";
            return false;
        }
        if (byte != '/') continue;
        // Windows drops a trailing dot or space (neither is ever a Big5
        // trail byte), so the file would not be found under this name.
        const std::string_view component(converted.data() + componentStart, i - componentStart);
        if (!component.empty() && component != "." && component != ".." &&
            (component.back() == '.' || component.back() == ' ')) {
            error = "a part of the name ends with a dot or a space, which Windows drops";
            return false;
        }
        if (i < converted.size()) converted[i] = '\\';
        componentStart = i + 1;
    }
    if (converted.size() > MaxShortStringBytes) {
        error = "the name is " + std::to_string(converted.size()) + " bytes long in Big5; the limit is " +
                std::to_string(MaxShortStringBytes);
        return false;
    }
    if (!IsSafeRelativeName(converted)) {
        error = "Windows cannot hold this name: a device name such as CON or NUL, or a part \".\" or \"..\"";
        return false;
    }
    big5 = std::move(converted);
    return true;
}

bool ShortTextOf(std::string_view utf8, std::string& big5, std::string& error)
{
    std::string converted;
    if (!Utf8ToBig5(utf8, converted)) {
        error = "has a character with no Big5 (code page 950) form";
        return false;
    }
    if (converted.size() > MaxShortStringBytes) {
        error = "is " + std::to_string(converted.size()) + " bytes long in Big5; the limit is " +
                std::to_string(MaxShortStringBytes);
        return false;
    }
    big5 = std::move(converted);
    return true;
}
