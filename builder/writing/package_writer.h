// Writes the package container: the applier stub followed by header, payload
// area (stored or raw deflate) and trailer. The payload's folder data comes
// ready-made from the record writer; this layer only frames it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/writing/std_file.h"
#include "package/container_format.h"

// "QRVPATCH" and the format version, for anyone who looks at a package.
constexpr std::array<uint8_t, Container::LeadSize> DefaultLead()
{
    std::array<uint8_t, Container::LeadSize> lead{};
    for (int i = 0; i < Container::MagicSize; ++i) lead[i] = static_cast<uint8_t>(Container::Magic[i]);
    lead[Container::MagicSize] = Container::FormatVersion;
    return lead;
}

// The largest dictionary of an .xz payload (a smaller payload gets one no
// larger than itself): within the applier's decoder memory limit.
inline constexpr uint32_t MaxLzmaDictionary = 64u << 20;

struct PackageParts {
    std::span<const uint8_t> Stub;  // the applier without a package
    // Header bytes 0-8; the applier never reads them.
    std::array<uint8_t, Container::LeadSize> Lead = DefaultLead();
    bool Compressed = false;
    // The payload area as one .xz stream instead (liblzma's encoder; a
    // writer built without it, as the fuzz build's, refuses such parts).
    bool Lzma = false;
    // ... made by a quick preset (--level fast): a tenth of the time of
    // the default's, a few percent larger.
    bool LzmaQuick = false;
    uint8_t OtherFlags = 0;  // header flag bits 2-7, written as given
    std::array<uint8_t, Container::OpaqueSize> OpaqueBlock{};
    std::span<const uint8_t> TextBlock1;   // at most 1001 bytes
    std::span<const uint8_t> Description;  // text block 2, at most 1002 bytes
    std::span<const uint8_t> FolderData;   // the rest of the payload
    int Level = 9;                         // deflate level when Compressed
    uint32_t TrailerWord2 = 0;             // the trailer's unread second word
};

// The bytes of a text, for the span fields above.
inline std::span<const uint8_t> BytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Appends the whole package file to out. False, with out unchanged, when a
// text block is over its limit, the level is not a deflate level, or the file
// would reach 2 GiB (the applier's sizes are signed 32-bit).
[[nodiscard]] bool BuildPackage(const PackageParts& parts, std::vector<uint8_t>& out);
// Frames a payload area compressed elsewhere (libdeflate, zopfli): the same
// container as BuildPackage, but the area comes ready-made. The text blocks'
// lengths go into the header (their bytes must already lead the area);
// parts.FolderData and parts.Level are not used. False, with out unchanged,
// when a text block is over its limit or the file would reach 2 GiB.
[[nodiscard]] bool FramePayloadArea(const PackageParts& parts, std::span<const uint8_t> area,
                                    std::vector<uint8_t>& out);
// Builds the package and writes it to path, replacing any file there.
[[nodiscard]] bool WritePackageFile(const PackageParts& parts, const std::string& path);
// Reads a whole file, such as the applier stub, into bytes.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Writes bytes to path, replacing any file there.
[[nodiscard]] bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes);
// The same over a stream its caller opened (false when it did not open);
// both close it. The two above take the path as std::fopen does.
[[nodiscard]] bool ReadAllOf(OpenStdFile file, std::vector<uint8_t>& bytes);
[[nodiscard]] bool WriteAllTo(OpenStdFile file, std::span<const uint8_t> bytes);
