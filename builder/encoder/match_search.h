// Where the encoder finds matches: the suffix index over the source, and a
// table of earlier stretches of the target (the output written so far).
// Shared by the region scan and the priced parse.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <span>
#include <vector>

#include "package/delta_format.h"

// The suffix array of the source, with the start of every two-byte prefix's
// range so that a search begins in a small slice.
struct SuffixIndex {
    std::span<const uint8_t> Source;
    std::vector<int32_t> Suffixes;
    std::vector<int32_t> PrefixStart;  // 65537 entries
    // The first eight bytes (zero-padded, big-endian) of every SampleStep-th
    // suffix, side by side: most steps of a search compare these instead
    // of reading the suffix array and the source far apart in memory.
    std::vector<uint64_t> Samples;
};

[[nodiscard]] bool BuildIndex(std::span<const uint8_t> source, SuffixIndex& index);

// How many bytes at a and b agree. Eight at a time: the scans ask this
// at nearly every byte of versions far apart.
inline int64_t MatchLength(const uint8_t* a, int64_t aSize, const uint8_t* b, int64_t bSize)
{
    const int64_t most = std::min(aSize, bSize);
    int64_t i = 0;
    for (; i + 8 <= most; i += 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) return i + (std::countr_zero(x ^ y) >> 3);
            break;
        }
    }
    while (i < most && a[i] == b[i]) ++i;
    return i;
}

// The longest match of target in the source: its length, and its position
// (of several equally long ones, the nearest to near).
int64_t Search(const SuffixIndex& index, const uint8_t* target, int64_t targetSize, int64_t near, int64_t& position);

// The source's positions by their first four bytes, in order within each
// bucket: the occurrences nearest to a position are found by walking out
// from it, where the suffix array holds them in no useful order.
struct NearbyIndex {
    std::span<const uint8_t> Source;
    std::vector<uint32_t> BucketStart;  // 2^NearbyHashBits + 1 entries
    std::vector<int32_t> Positions;
};
constexpr int NearbyHashBits = 20;

[[nodiscard]] bool BuildNearbyIndex(std::span<const uint8_t> source, NearbyIndex& index);

// A source match found near a position.
struct NearbyMatch {
    int64_t Position = 0;
    int64_t Length = 0;
};

// For each of the lengths (shortest first, at least 4), the nearest match to
// near of at least that many bytes among the NearbySteps nearest occurrences
// of the target's first four bytes, nearest first; a match that serves
// several lengths is given once. How many were found.
constexpr int NearbySteps = 256;
int SearchNearby(const NearbyIndex& index, const uint8_t* target, int64_t targetSize, int64_t near,
                 std::span<const int64_t> lengths, NearbyMatch* found);

constexpr int OutputHashBits = 20;
constexpr int64_t OutputDistance = CopyPieceSize;

// Earlier stretches of the target that the bytes at the scan repeat: a
// table of the latest position of each 8-byte hash, filled only with
// positions Distance or more behind the scan. A match nearer than a copy
// piece is cut to its distance, so that the decoder has written every byte
// a copy reads from there. With Earlier sized (a power of two), each of the
// latest that many positions also keeps the one before it with its hash.
struct OutputMatcher {
    std::span<const uint8_t> Target;
    std::vector<int32_t> Latest;  // position + 1, 0 for none
    int64_t Filled = 0;           // positions below this are in the table
    int64_t Distance = OutputDistance;
    std::vector<int32_t> Earlier;  // position + 1, 0 for none
};

// Sizes the table; left empty, the matcher finds nothing and must not be asked.
void StartOutputMatcher(OutputMatcher& matcher, std::span<const uint8_t> target);
// The length of the latest earlier match of the target at scan (0 if none
// of 8 bytes or more), and its target position.
int64_t SearchOutput(OutputMatcher& matcher, int64_t scan, int64_t& position);
// With Earlier: the positions of up to most earlier stretches whose 8 bytes
// hash as those at scan, latest first, as far back as Earlier reaches; how
// many there are.
int FindOutputCandidates(OutputMatcher& matcher, int64_t scan, int64_t* positions, int most);
