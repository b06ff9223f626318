// The delta of a version pair of Windows executables, with or without the
// reference transform: between the reference-transformed forms the code
// that a release did not change encodes to unchanged bytes, and the delta
// pays only for what changed.
#pragma once

#include <span>

#include "builder/encoder/delta_encoder.h"

// The variant whose payload would be the smallest (candidate_choice.h) of:
// the plain delta's candidates and, when transform is set and both
// versions are images of ours, those of the deltas between their encoded
// forms with and without the exception directory's fields, and with the
// handlers' tables' fields too. A transformed variant is kept only after the
// applier's own code
// has rebuilt the target from it. False as EncodeDelta is.
[[nodiscard]] bool EncodeBestDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, bool transform,
                                   VariantData& variant, const EncoderTuning& tuning = {},
                                   const EncodeProgress& progress = {});
