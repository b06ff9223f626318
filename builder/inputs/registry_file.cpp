// The .reg reader and the registry block body writer.
#include "builder/inputs/registry_file.h"

#include <algorithm>
#include <cctype>

#include "builder/names/name_conversion.h"
#include "builder/writing/record_writer.h"
#include "builder/names/registry_names.h"
#include "support/text.h"

namespace {

// UTF-16LE (with its BOM), UTF-8 (with or without) or Big5, as UTF-8.
bool TextOf(std::string_view bytes, std::string& text, bool& unicodeFile)
{
    unicodeFile = false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        unicodeFile = true;
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        text = Utf8FromUtf16(units);
        return true;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (IsValidUtf8(bytes)) {
        text = std::string(bytes);
        return true;
    }
    return Big5ToUtf8(bytes, text);  // a REGEDIT4 file from a Traditional Chinese system
}

// UTF-16LE bytes (a Unicode file's hex(2) or hex(7) data) as Big5.
bool Utf16DataToBig5(const std::vector<uint8_t>& data, std::vector<uint8_t>& big5)
{
    std::string utf8;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char32_t c = data[i] | (data[i + 1] << 8);
        if (c >= 0xD800 && c <= 0xDFFF) return false;  // nothing outside the basic plane has a Big5 form
        AppendUtf8(utf8, c);  // a zero unit stays a zero byte, the separator of hex(7)
    }
    std::string converted;
    if (!Utf8ToBig5(utf8, converted)) return false;
    big5.assign(converted.begin(), converted.end());
    return true;
}

struct Parser {
    std::vector<std::string> Lines;
    size_t Line = 0;  // index of the logical line being read, for messages
    std::string Error;
};

bool Fail(Parser& p, const std::string& why)
{
    p.Error = "line " + std::to_string(p.Line + 1) + ": " + why;
    return false;
}

// A quoted string at text[at] ('"' there); escapes \\ and \". Leaves at
// after the closing quote.
bool QuotedString(Parser& p, std::string_view text, size_t& at, std::string& out)
{
    out.clear();
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) {
            out += text[++at];
        } else if (text[at] == '"') {
            ++at;
            return true;
        } else {
            out += text[at];
        }
    }
    return Fail(p, "a quoted string has no closing quote");
}

bool HexBytes(Parser& p, std::string_view text, std::vector<uint8_t>& out)
{
    out.clear();
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',')) ++at;
        if (at >= text.size()) break;
        size_t end = at;
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == at || end - at > 2) return Fail(p, "hexadecimal data must be bytes such as 0a,ff");
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(text.substr(at, end - at)), nullptr, 16)));
        at = end;
    }
    return true;
}

bool ParseData(Parser& p, std::string_view data, bool utf16Strings, RegistryValue& value)
{
    while (!data.empty() && (data.back() == ' ' || data.back() == '\t')) data.remove_suffix(1);
    if (data == "-") return Fail(p, "deleting a value is not something a package can do");
    if (!data.empty() && data.front() == '"') {
        size_t at = 0;
        std::string text;
        if (!QuotedString(p, data, at, text)) return false;
        std::string big5;
        if (!Utf8ToBig5(text, big5)) return Fail(p, "the string has a character with no Big5 (code page 950) form");
        value.Type = RegString;
        value.Data.assign(big5.begin(), big5.end());
        value.Data.push_back(0);  // the applier passes the data as given: a string carries its own end
        return true;
    }
    if (data.substr(0, 6) == "dword:") {
        const std::string digits(data.substr(6));
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return Fail(p, "a dword value takes up to eight hexadecimal digits");
        const auto number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        value.Type = RegDword;
        value.Data.clear();
        PutU32(value.Data, number);
        return true;
    }
    if (data.substr(0, 3) == "hex") {
        data.remove_prefix(3);
        uint32_t type = RegBinary;
        if (!data.empty() && data.front() == '(') {
            const size_t close = data.find(')');
            const std::string digits(data.substr(1, close == std::string_view::npos ? 0 : close - 1));
            if (close == std::string_view::npos || digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return Fail(p, "hex(...) needs a type number in hexadecimal");
            type = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
            data.remove_prefix(close + 1);
        }
        if (data.empty() || data.front() != ':') return Fail(p, "hex data must follow a colon");
        data.remove_prefix(1);
        if (!HexBytes(p, data, value.Data)) return false;
        value.Type = type;
        // Version 5.00 files hold string types as UTF-16LE, whatever the
        // file's own encoding; the applier's ANSI calls want the code page.
        if (utf16Strings && (type == RegString || type == RegExpandString || type == RegMultiString)) {
            std::vector<uint8_t> big5;
            if (!Utf16DataToBig5(value.Data, big5))
                return Fail(p, "the string data has a character with no Big5 (code page 950) form");
            value.Data = std::move(big5);
        }
        return true;
    }
    return Fail(p, "the data must be a quoted string, dword:, hex: or hex(type):");
}

}  // namespace

namespace {

// A [ROOT\Key] line.
bool ParseKeyLine(Parser& p, std::string_view body, std::vector<RegistryKey>& keys)
{
    const size_t close = body.rfind(']');
    if (close == std::string_view::npos) return Fail(p, "a key line has no closing bracket");
    const std::string_view path = body.substr(1, close - 1);
    if (!path.empty() && path.front() == '-') return Fail(p, "deleting a key is not something a package can do");
    RegistryKey key;
    const size_t slash = path.find('\\');
    if (!RootKeyOf(path.substr(0, slash), key.Root) || slash == std::string_view::npos || slash + 1 >= path.size())
        return Fail(p, "\"" + std::string(path) +
                           "\" is not a key below HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT "
                           "or HKEY_USERS");
    std::string why;
    if (!ShortTextOf(path.substr(slash + 1), key.SubKey, why)) return Fail(p, "the key " + why);
    keys.push_back(std::move(key));
    return true;
}

// A "name"=value or @=value line, into the last key.
bool ParseValueLine(Parser& p, std::string_view body, bool utf16Strings, std::vector<RegistryKey>& keys)
{
    if (keys.empty()) return Fail(p, "a value before the first [key] line");
    RegistryValue value;
    size_t at = 0;
    std::string name;
    if (body.front() == '@') {
        at = 1;
    } else if (body.front() != '"') {
        return Fail(p, "expected a [key], a \"name\"=value or an @=value line");
    } else if (!QuotedString(p, body, at, name)) {
        return false;
    }
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    if (at >= body.size() || body[at] != '=') return Fail(p, "the value name must be followed by =");
    ++at;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    std::string why;
    if (!ShortTextOf(name, value.Name, why)) return Fail(p, "the value name " + why);
    if (!ParseData(p, body.substr(at), utf16Strings, value)) return false;
    if (value.Data.size() > MaxRegistryData)
        return Fail(p, "the value \"" + name + "\" has " + std::to_string(value.Data.size()) +
                           " bytes of data; the applier sets at most " + std::to_string(MaxRegistryData));
    keys.back().Values.push_back(std::move(value));
    return true;
}

bool ParseLines(Parser& p, bool unicodeFile, std::vector<RegistryKey>& keys)
{
    size_t index = 0;
    while (index < p.Lines.size() && p.Lines[index].find_first_not_of(" \t") == std::string::npos) ++index;
    p.Line = index;
    if (index >= p.Lines.size() ||
        (p.Lines[index] != "REGEDIT4" && p.Lines[index] != "Windows Registry Editor Version 5.00"))
        return Fail(p, "a registry file starts with REGEDIT4 or \"Windows Registry Editor Version 5.00\"");
    const bool utf16Strings = unicodeFile || p.Lines[index] != "REGEDIT4";

    for (++index; index < p.Lines.size(); ++index) {
        p.Line = index;
        std::string line = p.Lines[index];
        // A line ending in a backslash goes on on the next one.
        while (!line.empty() && line.back() == '\\' && index + 1 < p.Lines.size()) {
            line.pop_back();
            const std::string& next = p.Lines[++index];
            line += next.substr(std::min(next.find_first_not_of(" \t"), next.size()));
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';') continue;
        const std::string_view body = std::string_view(line).substr(first);
        const bool ok = body.front() == '[' ? ParseKeyLine(p, body, keys) : ParseValueLine(p, body, utf16Strings, keys);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool ParseRegistryFile(std::string_view bytes, std::vector<RegistryKey>& keys, std::string& error)
{
    std::string text;
    bool unicodeFile = false;
    if (!TextOf(bytes, text, unicodeFile)) {
        error = "the file is neither UTF-16, UTF-8 nor Big5 text";
        return false;
    }
    Parser p;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        p.Lines.push_back(std::move(line));
        start = end + 1;
    }
    keys.clear();
    if (ParseLines(p, unicodeFile, keys)) return true;
    error = p.Error;
    return false;
}

std::vector<std::string> KeysThatMustExist(const std::vector<RegistryKey>& keys)
{
    std::vector<std::string> names;
    for (const RegistryKey& key : keys) {
        if (key.Values.empty()) continue;  // never opened, see RegistryBlockBody
        const std::string name = RootKeyName(key.Root) + "\\" + key.SubKey;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::vector<uint8_t> RegistryBlockBody(const RegistryValueName& check, const std::vector<RegistryKey>& keys)
{
    // Lengths were checked when parsed, so every write fits.
    std::vector<uint8_t> body;
    (void)WriteRegistryHeader(body, RegistryHeaderFields{check.Root, check.SubKey, check.ValueName});
    for (const RegistryKey& key : keys) {
        if (key.Values.empty()) continue;  // opening it would change nothing, and fails if it is missing
        (void)WriteOpenKeyCommand(body, key.Root, key.SubKey);
        for (const RegistryValue& value : key.Values) (void)WriteSetValueCommand(body, value.Name, value.Type, value.Data);
    }
    WriteRegistryEnd(body);
    return body;
}
