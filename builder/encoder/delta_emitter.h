// Writes the delta commands of one variant while following the target from
// start to end: exact copies from the source (or from the target written so
// far), add-mode runs aligned to the last copy, and literal runs. The caller
// says which target bytes come from where; the emitter turns that into the
// five streams, splitting what a number cannot say in one command.
//
// The commands go through stream_writer.h's CommandWriter, which keeps the
// decoder's state. Unlike DeltaWriter the emitter keeps no copy of the
// output: the target is the output, so a window read at or above the
// source's size is a read of the target written so far.
#pragma once

#include <cstdint>
#include <span>

#include "builder/writing/record_writer.h"
#include "builder/writing/stream_writer.h"

struct EmitterTuning {
    // An added run piece with fewer equal bytes than 1 in LiteralRatio goes
    // literal: the difference of unrelated bytes compresses worse than they do.
    int32_t LiteralRatio = 4;
    // The decoder's expected output length, when it is not the target's (a
    // variant of the reference transform expects a bound); -1: the target's.
    int64_t ExpectedLength = -1;
};

// The expected length the decoder is given for target under tuning.
[[nodiscard]] inline int32_t ExpectedLengthFor(size_t targetSize, const EmitterTuning& tuning)
{
    return static_cast<int32_t>(tuning.ExpectedLength >= 0 ? tuning.ExpectedLength : static_cast<int64_t>(targetSize));
}

struct DeltaEmitter {
    std::span<const uint8_t> Source;
    std::span<const uint8_t> Target;
    EmitterTuning Tuning;
    CommandWriter Commands;  // Failed: a command the decoder could not carry out was asked for
    int64_t Written = 0;     // target bytes the commands produce
};

// Both sizes must fit a signed 32-bit number (and their sum, with SpansOutput).
void StartEmitter(DeltaEmitter& emitter, std::span<const uint8_t> source, std::span<const uint8_t> target,
                  const DecoderParams& params, const EmitterTuning& tuning = {});
// The next length target bytes, equal to the window bytes at position
// (source below its size, target from there on; a target range must lie
// wholly within the bytes written before it).
void EmitCopy(DeltaEmitter& emitter, int64_t position, int64_t length);
// The next length target bytes as one run whose pieces add to the window
// bytes after the last copy where that pays, and are literal elsewhere.
void EmitAddedRun(DeltaEmitter& emitter, int64_t length);
// The next length target bytes as literal runs.
void EmitLiteralRun(DeltaEmitter& emitter, int64_t length);
// The variant record and streams (moved out of the emitter, which is done
// with); SourceName and Window are left empty.
VariantData FinishEmitter(DeltaEmitter& emitter);
