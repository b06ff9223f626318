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
    // delta between the encoded forms with the exception directory's fields
    // (where the source has some), the one without them, the plain delta.
    // Each encode costs as much as the others together would save: on every
    // executable pair measured the first of them was also the smallest.
    FirstThatWorks,
    // As FirstThatWorks, the labels matched without aligning the files:
    // about a third less time, packages about 0.5 % larger.
    Quick,
    All,  // all of them, the smallest by its estimate kept
};

// The variant that tries chooses, when both versions are images of ours;
// the plain delta otherwise. A transformed variant is kept only after the
// applier's own code has rebuilt the target from it. False as EncodeDelta is.
[[nodiscard]] bool EncodeBestDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, DeltaTries tries,
                                   VariantData& variant, const EncoderTuning& tuning = {},
                                   const EncodeProgress& progress = {});
