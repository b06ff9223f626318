// Rules for the names a package gives to files and to the backup folder.
#include "package/entry_names.h"

#include <cstdint>

#include "support/text.h"

namespace {

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Double-byte letters that Windows also compares without regard to case:
// Big5's fullwidth Latin, Greek and Cyrillic small letters, run by run, with
// the capital of the first of each run (codes as lead byte * 256 + trail).
struct FoldedRun {
    uint16_t FirstSmall;
    uint16_t LastSmall;
    uint16_t FirstCapital;
};
constexpr FoldedRun FoldedRuns[] = {
    {0xA2E9, 0xA2FE, 0xA2CF},  // ａ-ｖ
    {0xA340, 0xA343, 0xA2E5},  // ｗ-ｚ (the trail bytes jump from 0xFE to 0x40)
    {0xA35C, 0xA373, 0xA344},  // α-ω
    {0xC7CC, 0xC7D5, 0xC7B1},  // д-м
    {0xC7DC, 0xC7E8, 0xC7BB},  // у-я
};

uint16_t CapitalOf(uint16_t code)
{
    for (const FoldedRun& run : FoldedRuns) {
        if (code >= run.FirstSmall && code <= run.LastSmall)
            return static_cast<uint16_t>(run.FirstCapital + (code - run.FirstSmall));
    }
    return code;
}

bool EqualsUpper(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (UpperAscii(text[i]) != upper[i]) return false;
    }
    return true;
}

// Windows opens a device, not a file, for these names in any folder and with
// any extension ("con.txt"); spaces before the extension do not help either.
bool IsDeviceName(std::string_view component)
{
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (EqualsUpper(base, device)) return true;
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        const std::string_view stem = base.substr(0, 3);
        return EqualsUpper(stem, "COM") || EqualsUpper(stem, "LPT");
    }
    return false;
}

bool IsSafeComponent(std::string_view component)
{
    if (component.empty() || IsDeviceName(component)) return false;
    // Windows drops trailing dots and spaces, so "...", ". ." and the like
    // would become "." or "..".
    return component.find_first_not_of(". ") != std::string_view::npos;
}

// Splits a name at its separators, stepping over double-byte characters
// (a trail byte may be 0x5C), and hands each component to visit.
template <typename Visit>
void ForEachComponent(std::string_view name, Visit visit)
{
    size_t componentStart = 0;
    for (size_t i = 0; i < name.size(); i += CharacterLength(name, i, IsLeadByte)) {
        if (name[i] != '\\' && name[i] != '/') continue;
        visit(name.substr(componentStart, i - componentStart));
        componentStart = i + 1;
    }
    visit(name.substr(componentStart));
}

bool IsEngineNameInScratch(const std::string& componentKey)
{
    for (const std::string_view engineName :
         {IntermediateName1, IntermediateName2, EncodedSourceName, EncodedOutputName, KeptCopiesFolderName, JournalName,
          ScratchMarkName}) {
        if (componentKey == engineName) return true;
    }
    return false;
}

// True when the first component of a name is a scratch folder or one of the
// names the engine makes inside one.
bool FirstComponentIsEngineName(std::string_view name)
{
    std::string_view first;
    bool seen = false;
    ForEachComponent(name, [&](std::string_view component) {
        if (!seen) first = component;
        seen = true;
    });
    const std::string key = NameKey(first);
    return IsScratchFolderName(key) || IsEngineNameInScratch(key);
}

}  // namespace

bool IsSafeRelativeName(const std::string& name)
{
    if (name.empty()) return false;
    const std::string_view whole(name);
    size_t componentStart = 0;
    // A trail byte may be 0x5C: it belongs to the character.
    for (size_t i = 0; i < whole.size(); i += CharacterLength(whole, i, IsLeadByte)) {
        if (whole[i] == ':') return false;  // a drive, or a stream of a file
        if (whole[i] != '\\' && whole[i] != '/') continue;
        // A separator at 0 gives an empty first component: an absolute path.
        if (!IsSafeComponent(whole.substr(componentStart, i - componentStart))) return false;
        componentStart = i + 1;
    }
    return IsSafeComponent(whole.substr(componentStart));
}

std::string NameKey(std::string_view name)
{
    std::string key;
    key.reserve(name.size());
    bool first = true;
    size_t lastComponentEnd = 0;  // where the last component that is not empty ends
    ForEachComponent(name, [&](std::string_view component) {
        if (!first) key += '\\';
        first = false;
        // Windows drops trailing dots and spaces: "a.txt." is "a.txt". A byte
        // of a double-byte character is never one of them, so that a key
        // reads back into the same characters.
        const size_t start = key.size();
        size_t keep = start;
        for (size_t i = 0; i < component.size(); ++i) {
            const unsigned char byte = static_cast<unsigned char>(component[i]);
            if (CharacterLength(component, i, IsLeadByte) == 2) {
                const auto code = static_cast<uint16_t>(byte << 8 | static_cast<unsigned char>(component[++i]));
                const uint16_t capital = CapitalOf(code);
                key += static_cast<char>(capital >> 8);
                key += static_cast<char>(capital & 0xFF);
                keep = key.size();
                continue;
            }
            key += UpperAscii(component[i]);
            if (byte != '.' && byte != ' ') keep = key.size();
        }
        key.resize(keep);
        if (keep > start) lastComponentEnd = keep;
    });
    // A folder's trailing separator is no part of its name: the key of a
    // root, "C:\\", is "C:", so that what lies in it is "C:\\..." as for
    // any other folder.
    if (lastComponentEnd > 0) key.resize(lastComponentEnd);
    return key;
}

bool KeyLiesIn(std::string_view key, std::string_view folderKey)
{
    return key.size() > folderKey.size() + 1 && key.substr(0, folderKey.size()) == folderKey &&
           key[folderKey.size()] == '\\';
}

bool IsScratchFolderName(std::string_view component)
{
    constexpr std::string_view prefix = "PATCH";
    constexpr std::string_view suffix = ".TMP";
    if (component.size() <= prefix.size() + suffix.size()) return false;
    if (!EqualsUpper(component.substr(0, prefix.size()), prefix)) return false;
    if (!EqualsUpper(component.substr(component.size() - suffix.size()), suffix)) return false;
    const std::string_view digits = component.substr(prefix.size(), component.size() - prefix.size() - suffix.size());
    return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsReservedEntryName(std::string_view name, std::string_view backupFolderName)
{
    if (FirstComponentIsEngineName(name)) return true;
    const std::string key = NameKey(name);
    const std::string backupKey = NameKey(backupFolderName);
    if (backupKey.empty()) return false;
    // The backup folder itself, or anything inside it.
    return key == backupKey || (key.size() > backupKey.size() && key.compare(0, backupKey.size(), backupKey) == 0 &&
                                key[backupKey.size()] == '\\');
}

bool IsReservedBackupFolderName(std::string_view backupFolderName)
{
    return FirstComponentIsEngineName(backupFolderName);
}
