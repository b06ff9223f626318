// Registry root keys by name, and the "ROOT\Sub\Key:Value" form through
// which the command line names a registry value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The numeric values of the Windows API's predefined root key handles.
inline constexpr uint32_t ClassesRoot = 0x80000000u;
inline constexpr uint32_t CurrentUser = 0x80000001u;
inline constexpr uint32_t LocalMachine = 0x80000002u;
inline constexpr uint32_t Users = 0x80000003u;

// HKLM, HKCU, HKCR, HKU or their long names (HKEY_LOCAL_MACHINE ...), in any case.
[[nodiscard]] bool RootKeyOf(std::string_view name, uint32_t& root);
// The long name of a root key, or its number in hexadecimal.
std::string RootKeyName(uint32_t root);

struct RegistryValueName {
    uint32_t Root = 0;
    std::string SubKey;     // Big5
    std::string ValueName;  // Big5; empty: the key's default value
};

// Parses "ROOT\Sub\Key:Value" (UTF-8). The last colon separates the value
// name; without a colon, or with nothing after it, the key's default value
// is meant. Sub-key and value name become Big5 of at most 255 bytes.
[[nodiscard]] bool ParseRegistryValue(std::string_view text, RegistryValueName& value, std::string& error);
