// Writes registry blocks in regedit's version 5.00 format.
#include "builder/inspecting/registry_export.h"

#include <cstdio>

#include "builder/names/name_conversion.h"
#include "builder/inputs/registry_file.h"
#include "builder/names/registry_names.h"
#include "package/container_format.h"
#include "package/entry_format.h"

namespace {

constexpr const char* Eol = "\r\n";
constexpr uint32_t RegQword = 11;
constexpr size_t LineWidth = 80;  // regedit's width for hex data

// Big5 text as UTF-8; false when it does not convert.
bool Text(const std::string& big5, std::string& utf8)
{
    return Big5ToUtf8(big5, utf8);
}

// Puts a backslash before each backslash and quote, as .reg files require: C:\a becomes "C:\\a".
// In UTF-8 neither byte occurs inside a longer character, so going byte by byte does not split
// one.
std::string Quoted(const std::string& utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// hex(type): bytes, cut into lines with a trailing backslash as regedit does
// when wrap is set.
std::string Hex(const std::string& prefix, uint32_t type, const std::vector<uint8_t>& bytes, bool wrap)
{
    char kind[16];
    if (type == RegBinary) {
        std::snprintf(kind, sizeof kind, "hex:");
    } else {
        std::snprintf(kind, sizeof kind, "hex(%x):", type);
    }
    std::string out = prefix + kind;
    // The name and the type count towards the width of the first line, so a long name leaves room
    // for fewer bytes there.
    size_t column = out.size();
    for (size_t i = 0; i < bytes.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", bytes[i]);
        out += byte;
        column += 2;
        // No comma follows the last byte, and no line break either, since a backslash there would
        // join the next line of the file to this value.
        if (i + 1 == bytes.size()) break;
        out += ',';
        ++column;
        // Leaves room for one more "xx," and the backslash within 80 columns. A continuation line
        // starts at column 2 and grows by 3 a byte, so it breaks after 25 bytes, at 77.
        if (wrap && column > LineWidth - 4) {
            out += "\\";
            out += Eol;
            out += "  ";
            column = 2;
        }
    }
    return out;
}

std::string Value(const RegistryItem& item, bool wrap)
{
    std::string name;
    if (!Text(item.Name, name)) name = item.Name;
    // A value without a name is the key's default value, written as an unquoted @.
    const std::string prefix = (item.Name.empty() ? std::string("@") : Quoted(name)) + "=";
    // Supplies wrap to every call below; the :: is needed to reach the function instead of this
    // lambda of the same name.
    const auto Hex = [wrap](const std::string& p, uint32_t type, const std::vector<uint8_t>& bytes) {
        return ::Hex(p, type, bytes, wrap);
    };
    const std::vector<uint8_t>& data = item.Data;
    // Bytes 01 00 00 00 give dword:00000001. A DWORD of any other length cannot be written that
    // way and falls through to hex, which keeps its bytes as they are.
    if (item.Type == RegDword && data.size() == 4) {
        char dword[16];
        std::snprintf(dword, sizeof dword, "dword:%08x", Container::LoadLe32(data.data()));
        return prefix + dword;
    }
    const bool stringType = item.Type == RegString || item.Type == RegExpandString || item.Type == RegMultiString;
    if (!stringType) return Hex(prefix, item.Type, data);
    // A plain string: one end at the end and nowhere else.
    const std::string big5(data.begin(), data.end());
    std::string utf8;
    // "ab\0" is written as "ab". Data that is empty, lacks the final zero or has one earlier, such
    // as "a\0b\0", goes out as hex, because the quoted form could not show the difference.
    if (item.Type == RegString && !data.empty() && data.back() == 0 && big5.find('\0') == data.size() - 1 &&
        Text(big5.substr(0, big5.size() - 1), utf8))
        return prefix + Quoted(utf8);
    // Windows converts the ANSI data to UTF-16, which a version 5.00 file holds.
    std::string utf16;
    if (Text(big5, utf8) && Utf8ToUtf16Le(utf8, utf16))
        return Hex(prefix, item.Type, std::vector<uint8_t>(utf16.begin(), utf16.end()));
    // Data that does not convert is still written, byte for byte, with a comment line ahead of it
    // as a warning.
    return "; the data below is not Big5 text; the applier's ANSI call would convert it differently" +
           std::string(Eol) + Hex(prefix, item.Type, data);
}

std::string KeyName(const RegistryItem& item)
{
    std::string key;
    if (!Text(item.Key, key)) key = item.Key;
    return RootKeyName(item.Root) + "\\" + key;
}

}  // namespace

std::string RegistryValueLine(const RegistryItem& item)
{
    return Value(item, false);
}

std::string RegistryExportText(const PackageContents& contents)
{
    std::string out = std::string("Windows Registry Editor Version 5.00") + Eol;
    // Counts registry blocks only, from 1, not the package's entries.
    int block = 0;
    for (const PackageEntry& entry : contents.Entries) {
        if (entry.Kind != static_cast<uint8_t>(EntryKind::RegistryBlock)) continue;
        ++block;
        for (const RegistryItem& item : entry.RegistryItems) {
            switch (item.Kind) {
            case RegistryItem::Check: {
                std::string name;
                if (!Text(item.Name, name)) name = item.Name;
                out += std::string(Eol) + "; registry block " + std::to_string(block) + ": applied only when " +
                       KeyName(item) + " has the value " + (item.Name.empty() ? "@" : Quoted(name)) + Eol;
                break;
            }
            case RegistryItem::OpenKey:
                out += std::string(Eol) + "[" + KeyName(item) + "]" + Eol;
                break;
            case RegistryItem::SetValue:
                // Belongs to the last [key] line written, so the items must stay in the block's
                // order.
                out += Value(item, true) + Eol;
                break;
            case RegistryItem::End:
                break;
            case RegistryItem::Damaged:
                out += std::string("; the block is damaged here: it does not end with its end command") + Eol;
                break;
            }
        }
    }
    return out + Eol;
}

std::string RegistryExportFile(const PackageContents& contents)
{
    std::string utf16;
    // If the text does not convert, the result is the byte-order mark alone, never part of the
    // text.
    if (!Utf8ToUtf16Le(RegistryExportText(contents), utf16)) utf16.clear();
    return std::string("\xFF\xFE", 2) + utf16;
}
