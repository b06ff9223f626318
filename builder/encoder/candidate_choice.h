// Choosing among encodings of one version pair by what they would cost in
// the package's payload, which is LZMA. A quick deflate of the streams
// tells apart candidates that differ by much; closer ones are compressed
// with liblzma's LZMA2 at lighter settings than the payload's (which rank
// them alike) and only counted. Deflate alone misjudges them: it prices
// zero run bytes and literal bytes otherwise than LZMA does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "builder/writing/record_writer.h"

// The compressed size of the parts one after another, by liblzma's LZMA2
// encoder with a dictionary no larger than the parts nor largestDictionary;
// 0 when the encoder fails. preset: liblzma's (0 to 9), extreme: with
// LZMA_PRESET_EXTREME.
[[nodiscard]] size_t LzmaCompressedSize(std::span<const std::span<const uint8_t>> parts, uint32_t preset, bool extreme,
                                        uint32_t largestDictionary);

// A candidate with what has been measured of it.
struct SizedVariant {
    VariantData Variant;
    size_t Quick = 0;  // its streams deflated quickly
    size_t Lzma = 0;   // its streams as the estimate's LZMA2 compresses them (or samples of them); 0 until needed
};

[[nodiscard]] SizedVariant Sized(VariantData&& variant);
// The LZMA size of the candidate's streams, measured once.
size_t LzmaSizeOf(SizedVariant& candidate);
// best becomes the smaller of best (when it holds one) and candidate.
void KeepSmaller(std::optional<SizedVariant>& best, SizedVariant&& candidate);
// The same by the quick sizes alone: for candidates of one kind, which
// they rank as LZMA does.
void KeepQuickSmaller(std::optional<SizedVariant>& best, SizedVariant&& candidate);
