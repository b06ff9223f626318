// The scan's regions judged by what they cost in the compressed payload:
// a region whose bytes cost less as literal bytes (or carried on the
// alignment before it, where that resumes after it) than under a copy of
// their own is dropped into the region before, and neighbours along one
// alignment are joined into one region. Far versions have many such
// regions: short matches by chance, whose copies cost more than they save.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "builder/encoder/region_scan.h"

// The regions with those that do not pay merged into the one before and
// neighbours on one alignment joined; they cover the target as before.
std::vector<Region> PriceRegions(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                 const std::vector<Region>& regions, const EncoderTuning& tuning);
