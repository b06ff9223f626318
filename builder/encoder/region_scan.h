// bsdiff's scan of the target: aligned regions against the source (or the
// output written before them), each followed by bytes that match nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "builder/encoder/delta_encoder.h"
#include "builder/encoder/match_search.h"

// One aligned region of bsdiff: target [Scan, Scan + Aligned) against source
// [Position, ...), then Extra bytes that match nothing.
struct Region {
    int64_t Scan = 0;
    int64_t Position = 0;
    int64_t Aligned = 0;
    int64_t Extra = 0;
};

// bsdiff's scan: greedy exact matches, extended forwards from the last
// match and backwards from the next one while more than half the bytes agree.
// The window is the source followed by the target: with minOutputMatch, a
// region may align to target bytes written a copy piece or more before it,
// where they repeat at least that many bytes and the source's best match
// is shorter than sourceMatchBelow.
std::vector<Region> FindRegions(const SuffixIndex& index, std::span<const uint8_t> target, int64_t margin,
                                int64_t minOutputMatch, int64_t sourceMatchBelow, const EncodeProgress& progress);

// Close versions: the scan found long regions for almost all of the target.
// The priced parse searches the source at nearly every byte outside long
// matches, so where most regions are short (versions far apart) it costs
// several times the scans.
bool AreClose(const std::vector<Region>& regions, size_t targetSize);
