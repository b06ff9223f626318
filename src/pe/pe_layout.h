// Where the fields of a PE image's headers lie, as the PE/COFF format lays
// them out, and little-endian loads and stores of them.
#pragma once

#include <cstdint>

#include "package/container_format.h"

namespace PeLayout {

inline constexpr uint32_t DosHeaderSize = 64;
inline constexpr uint16_t DosMagic = 0x5A4D;  // "MZ"
inline constexpr uint32_t DosNewHeaderOffset = 0x3C;
inline constexpr uint32_t PeSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint32_t PeSignatureSize = 4;

inline constexpr uint32_t CoffHeaderSize = 20;
inline constexpr uint32_t CoffMachine = 0;
inline constexpr uint32_t CoffSectionCount = 2;
inline constexpr uint32_t CoffOptionalHeaderSize = 16;
inline constexpr uint16_t MachineI386 = 0x014C;
inline constexpr uint16_t MachineAmd64 = 0x8664;

inline constexpr uint16_t OptionalMagic32 = 0x10B;
inline constexpr uint16_t OptionalMagic64 = 0x20B;
inline constexpr uint32_t Optional32ImageBase = 28;
inline constexpr uint32_t Optional64ImageBase = 24;
inline constexpr uint32_t OptionalSizeOfHeaders = 60;
// The data directories begin here; NumberOfRvaAndSizes is the field before.
inline constexpr uint32_t Optional32Directories = 96;
inline constexpr uint32_t Optional64Directories = 112;
inline constexpr uint32_t DirectoryException = 3;
inline constexpr uint32_t DirectoryBaseReloc = 5;
inline constexpr uint32_t DirectoryClr = 14;

inline constexpr uint32_t SectionHeaderSize = 40;
inline constexpr uint32_t SectionVirtualSize = 8;
inline constexpr uint32_t SectionVirtualAddress = 12;
inline constexpr uint32_t SectionRawSize = 16;
inline constexpr uint32_t SectionRawOffset = 20;
inline constexpr uint32_t SectionCharacteristics = 36;
inline constexpr uint32_t SectionCode = 0x00000020;
inline constexpr uint32_t SectionExecute = 0x20000000;

inline constexpr uint32_t RelocBlockHeader = 8;
inline constexpr uint16_t RelocAbsolute = 0;
inline constexpr uint16_t RelocHighLow = 3;
inline constexpr uint16_t RelocDir64 = 10;

// x64 exception directory: RUNTIME_FUNCTION, three RVAs.
inline constexpr uint32_t RuntimeFunctionSize = 12;

// The container format's loads and stores, and their 64-bit forms.
using Container::LoadLe16;
using Container::LoadLe32;
using Container::StoreLe32;

constexpr uint64_t LoadLe64(const uint8_t* p)
{
    return uint64_t(LoadLe32(p)) | uint64_t(LoadLe32(p + 4)) << 32;
}

constexpr void StoreLe64(uint8_t* p, uint64_t value)
{
    StoreLe32(p, static_cast<uint32_t>(value));
    StoreLe32(p + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace PeLayout
