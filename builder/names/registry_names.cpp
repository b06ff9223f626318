// Root key names and registry value paths.
#include "builder/names/registry_names.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "builder/names/name_conversion.h"

namespace {

// Turns the text that names a registry value into a root key number plus a Big5 sub-key and value
// name, and turns root numbers back into names. One table serves both directions: RootKeyOf
// searches it by short or long name, RootKeyName by number. ParseRegistryValue cuts the text at
// its separators, has RootKeyOf resolve the front part and passes the other two parts to
// ShortTextOf, whose reason for a refusal it builds into its own message.
struct RootName {
    std::string_view Short;
    std::string_view Long;
    uint32_t Value;
};

constexpr std::array<RootName, 4> Roots{{
    {"HKCR", "HKEY_CLASSES_ROOT", ClassesRoot},
    {"HKCU", "HKEY_CURRENT_USER", CurrentUser},
    {"HKLM", "HKEY_LOCAL_MACHINE", LocalMachine},
    {"HKU", "HKEY_USERS", Users},
}};

bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace

bool RootKeyOf(std::string_view name, uint32_t& root)
{
    for (const RootName& candidate : Roots) {
        if (SameLetters(name, candidate.Short) || SameLetters(name, candidate.Long)) {
            root = candidate.Value;
            return true;
        }
    }
    return false;
}

std::string RootKeyName(uint32_t root)
{
    for (const RootName& candidate : Roots) {
        if (candidate.Value == root) return std::string(candidate.Long);
    }
    // "0x", eight digits and the terminating zero take 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", root);
    return text;
}

bool ParseRegistryValue(std::string_view text, RegistryValueName& value, std::string& error)
{
    const size_t slash = text.find('\\');
    const size_t colon = text.rfind(':');
    // A search that finds nothing gives npos, the largest size_t, so min picks the separator that
    // comes first, or the whole text when there is none.
    const std::string_view rootText = text.substr(0, std::min(slash, colon));
    if (!RootKeyOf(rootText, value.Root)) {
        error = "\"" + std::string(text) + "\" does not start with a root key (HKLM, HKCU, HKCR or HKU)";
        return false;
    }
    // Refuses "HKLM:Run\x", where the colon comes first. This also keeps colon - slash - 1 below
    // from wrapping around.
    if (slash == std::string_view::npos || (colon != std::string_view::npos && colon < slash)) {
        error = "\"" + std::string(text) + "\" names no key below " + std::string(rootText);
        return false;
    }
    // In "HKCU\Soft\App:Ver" slash is 4 and colon 13, so the sub-key is the 8 characters from 5,
    // "Soft\App", and the value name is "Ver".
    const std::string_view subKey =
        colon == std::string_view::npos ? text.substr(slash + 1) : text.substr(slash + 1, colon - slash - 1);
    const std::string_view valueName = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (subKey.empty()) {
        error = "\"" + std::string(text) + "\" names no key below " + std::string(rootText);
        return false;
    }
    std::string why;
    if (!ShortTextOf(subKey, value.SubKey, why)) {
        error = "the key \"" + std::string(subKey) + "\" " + why;
        return false;
    }
    if (!ShortTextOf(valueName, value.ValueName, why)) {
        error = "the value name \"" + std::string(valueName) + "\" " + why;
        return false;
    }
    return true;
}
