// The three deflate encoders behind --level. Each makes one raw deflate
// stream (RFC 1951, no header, no trailer), which the applier's zlib inflate
// reads whatever encoder made it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

enum class CompressionLevel {
    Fast,     // zlib level 9
    Default,  // libdeflate level 12 (zopfli on the small dense stretches)
    Max,      // zopfli
};

// Appends the stream to out; false when the encoder fails (out of memory).
[[nodiscard]] bool RawDeflate(std::span<const uint8_t> data, CompressionLevel level, std::vector<uint8_t>& out);

// The size of a quick raw deflate of the data (libdeflate level 3): to tell
// which of two encodings will compress smaller, not for packages.
size_t QuickDeflatedSize(std::span<const uint8_t> data);

// A stretch of the data, by what lies in it. Bulk stretches (run bytes of
// the delta streams, added files) are where the time goes; the rest (records,
// the streams' numbers and bits) is small and dense, and at the default
// level gets zopfli, which shrinks it a few percent more than libdeflate.
struct DeflateSegment {
    size_t Length = 0;
    bool Bulk = false;
};
// As RawDeflate over the segments in order (their lengths sum to the data's).
// The default and max levels compress parts on their own threads and join
// the parts' streams into one.
[[nodiscard]] bool RawDeflateSegments(std::span<const uint8_t> data, const std::vector<DeflateSegment>& segments,
                                      CompressionLevel level, std::vector<uint8_t>& out);
