// The delta of a version pair of Windows executables, with or without the
// reference transform: between the reference-transformed forms the code
// that a release did not change encodes to unchanged bytes, and the delta
// pays only for what changed.
#pragma once

#include <cstdint>
#include <span>

#include "builder/encoder/delta_encoder.h"

// Which deltas of a version pair are made.
enum class DeltaTries : uint8_t {
    Plain,  // the plain delta alone
    // The first that the applier's code rebuilds the target from, of: the
    // delta between the encoded forms with the handlers' tables' fields and
    // the exception directory's (where the tables add fields), with the
    // exception directory's (where the source has some), the one without
    // them, the plain delta;
    // the labels matched without aligning the files. Each encode costs as
    // much as the others together would save: on every executable pair
    // measured the first of them was also the smallest. The alignment costs
    // a suffix sort and a scan of its own, for 0.3 % on the esbuild pairs
    // (and a little more on the 7za and libvips ones without it).
    FirstThatWorks,
    All,  // all of them, the labels also matched by alignment, the smallest payload kept (candidate_choice.h)
};

// The variant that tries chooses, when both versions are images of ours;
// the plain delta otherwise. A transformed variant is kept only after the
// applier's own code has rebuilt the target from it. False as EncodeDelta is.
[[nodiscard]] bool EncodeBestDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, DeltaTries tries,
                                   VariantData& variant, const EncoderTuning& tuning = {},
                                   const EncodeProgress& progress = {});
