// The parts of a PE image that the reference transform reads: its machine,
// image base and sections, and where its base relocations and exception
// directory lie. Read from the file's bytes alone, never trusting them: a
// field that points outside the file makes the image one that is left
// alone. Platform-neutral.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pe/x86_length.h"

inline constexpr int MaxPeSections = 96;

struct PeSection {
    uint32_t VirtualAddress = 0;
    uint32_t VirtualSize = 0;
    uint32_t RawOffset = 0;
    uint32_t RawSize = 0;  // clipped to the file
    uint32_t Characteristics = 0;
};

// Where a data directory's bytes lie in the file; Size 0 when it has none
// (or none within the file).
struct PeRegion {
    uint32_t Offset = 0;
    uint32_t Size = 0;
};

struct PeImage {
    CodeMode Mode = CodeMode::X64;
    uint64_t ImageBase = 0;
    uint32_t SizeOfHeaders = 0;  // clipped to the file
    // Where the headers that ReadPeImage reads end (the section table may
    // lie past SizeOfHeaders): no field may be rewritten before it.
    uint32_t HeadersEnd = 0;
    int SectionCount = 0;
    std::array<PeSection, MaxPeSections> Sections{};
    PeRegion Relocations;
    PeRegion Exceptions;
};

enum class PeVerdict {
    Transformable,  // an x86-64 or x86 image whose tables read
    NotPe,          // not a PE image, or one whose headers do not read
    Unsupported,    // another machine, a .NET assembly, a relocation table that does not read
};

[[nodiscard]] PeVerdict ReadPeImage(std::span<const uint8_t> file, PeImage& image);

// The file offset of rva, when it lies in the headers or in a section's
// bytes in the file, and count bytes from it do too.
[[nodiscard]] bool OffsetOfRva(const PeImage& image, uint32_t rva, uint32_t count, uint32_t& offset);
// The rva of a file offset inside a section's bytes (or the headers).
[[nodiscard]] bool RvaOfOffset(const PeImage& image, uint32_t offset, uint32_t& rva);
// Whether a section holds code that the sweep reads.
[[nodiscard]] bool IsCodeSection(const PeSection& section);
