// Registry files (.reg, as REGEDIT4 or "Windows Registry Editor Version
// 5.00" writes them) turned into the body of a registry block: the value
// that must exist, then one "open key" command per key and one "set value"
// command per value, then the end command.
//
// Keys are only opened by the applier, never created, and values are only
// set: deletions ("[-Key]", "Name"=-) have no command and are refused.
// Data of hex(1), hex(2) and hex(7) in a version 5.00 file are UTF-16LE
// (in a UTF-8 file too) and are stored in Big5; in a REGEDIT4 file they are
// code page bytes already and pass unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/names/registry_names.h"
#include "package/registry_format.h"

inline constexpr size_t MaxRegistryData = RegistryBufferSize;  // the applier's value buffer

// Registry value types, as the Windows API numbers them.
inline constexpr uint32_t RegString = 1;
inline constexpr uint32_t RegExpandString = 2;
inline constexpr uint32_t RegBinary = 3;
inline constexpr uint32_t RegDword = 4;
inline constexpr uint32_t RegMultiString = 7;

struct RegistryValue {
    std::string Name;  // Big5; empty: the key's default value
    uint32_t Type = RegString;
    std::vector<uint8_t> Data;
};

struct RegistryKey {
    uint32_t Root = 0;
    std::string SubKey;  // Big5
    std::vector<RegistryValue> Values;
};

// Parses the text of a .reg file (UTF-16 with its byte-order mark, UTF-8,
// or Big5 bytes). False, with error giving the line, for anything outside
// the format or the applier's limits (names over MaxShortStringBytes, data over MaxRegistryData).
[[nodiscard]] bool ParseRegistryFile(std::string_view bytes, std::vector<RegistryKey>& keys, std::string& error);

// The keys the block opens (as "HKEY_LOCAL_MACHINE\\Sub\\Key", Big5), in
// order: the applier opens keys and never creates them, so each must exist
// on the target machine or the install fails and rolls back.
std::vector<std::string> KeysThatMustExist(const std::vector<RegistryKey>& keys);

// The body of one registry block (the entry's Length is its size).
std::vector<uint8_t> RegistryBlockBody(const RegistryValueName& check, const std::vector<RegistryKey>& keys);
