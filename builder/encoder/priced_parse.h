// The priced parse: a cheapest path of copies and run bytes through the
// target under estimated costs in bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "builder/encoder/delta_encoder.h"
#include "builder/encoder/match_search.h"

// A step of the priced parse: a copy of Length bytes from window Position,
// or (Position < 0) a run of Length bytes.
struct Step {
    int32_t Position = -1;
    int32_t Length = 0;
};

// The priced parse: the cheapest path through the target, block by block,
// where each step is a copy or a run byte with an estimated cost in bits.
// A copy costs its length and its offset from the end of the last copy, so
// that going back to the old alignment after an insertion costs little and
// an excursion to a short match far away costs what it costs. A run byte
// costs little where it equals the byte the run adds to (the last copy's
// alignment carried on), more elsewhere. At each position the candidates
// are the alignment carried on, the alignment resumed where the last copy
// ended, the source's longest match and, with output copies, the latest
// repeat of the output. With textCopies also the nearest of the source's
// shorter matches and recent repeats of the output as near as the line
// before (4 bytes more per source byte, and 24 MiB).
std::vector<Step> FindPricedSteps(const SuffixIndex& index, std::span<const uint8_t> target, const EncoderTuning& tuning,
                                  int numberBytes, bool textCopies);
