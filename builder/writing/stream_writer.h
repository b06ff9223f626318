// Writes the delta streams of a source variant: the number and bit writers,
// a writer of whole commands that keeps the decoder's state, and two simple
// encoders. Shared by the encoder, the tests and the fuzzers; the rules are
// in package/delta_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "builder/writing/record_writer.h"
#include "package/delta_format.h"

struct DecoderParams {
    uint16_t GroupSize = 1;
    uint8_t DecoderFlags = 0;
    uint8_t RunPieceSize = 255;
};

// The five streams being written, with the fill state of the two bit
// streams (1 and 2), whose bytes fill from the least significant bit up.
struct StreamWriter {
    StreamSet Bytes;
    std::array<int, StreamCount> BitsUsed{8, 8, 8, 8, 8};  // 8: the next bit opens a byte
};
void PutBit(StreamWriter& streams, int stream, bool bit);

// Writes number value into streams 0, 1 and 2 in as few bytes as it needs.
// negativeZero writes 0 with its sign bit set. False, with nothing written,
// when the magnitude needs more bytes than sizeBound allows.
[[nodiscard]] bool PutNumber(StreamWriter& streams, int64_t sizeBound, int32_t value, bool negativeZero = false);

// The one writer of delta commands: it keeps the decoder's state (the last
// copy, the extra length and the group) so that callers name window
// positions and the numbers come out right. DeltaWriter below and the
// encoder's emitter both write through it; each checks its window reads
// against the output it knows of. A refused command writes nothing and sets
// Failed, after which the writer takes no more commands (until a caller
// that expected the refusal clears it).
struct CommandWriter {
    DecoderParams Params;
    int64_t SizeBound = 0;
    StreamWriter Streams;

    int64_t PrevPos = 0;
    int64_t PrevLen = 0;
    int32_t ExtraLen = 0;
    int64_t GroupLeft = 0;
    bool Failed = false;
};

void StartCommands(CommandWriter& commands, int32_t sourceSize, int32_t expectedLength, const DecoderParams& params);
// True when the next copy reads a new extra length.
bool CopyStartsGroup(const CommandWriter& commands);
// The window position a run's pieces add to: just after the last copy and
// its extra bytes.
int64_t RunBase(const CommandWriter& commands);
// Whether a copy of length bytes from position with extraCount extra bytes
// can be said: both numbers within the bound, and as many extra bytes as the
// group allows (at most 255 when it starts one).
bool CopyFits(const CommandWriter& commands, int64_t position, int64_t length, size_t extraCount);
// A copy that CopyFits accepted; extraStream is the extra bytes as the
// stream holds them.
void WriteCopy(CommandWriter& commands, int64_t position, int64_t length, std::span<const uint8_t> extraStream);
// A skip (number 0).
void WriteSkip(CommandWriter& commands, bool negativeZero = false);
// Whether a run of length bytes can be said.
bool RunFits(const CommandWriter& commands, int64_t length);
// The run's number, then each of its pieces in order: wanted as they are
// (window empty) or as their difference from the window bytes.
void WriteRunLength(CommandWriter& commands, int64_t length);
void WriteRunPiece(CommandWriter& commands, std::span<const uint8_t> wanted, std::span<const uint8_t> window);

// Writes delta commands while keeping the output the decoder will produce,
// so that callers name window positions and wanted bytes. Only commands
// whose window reads lie wholly within the source or the output already
// written are accepted, so the streams decode the same whatever a decoder
// does with short reads.
struct DeltaWriter {
    std::span<const uint8_t> Source;
    int32_t ExpectedLength = 0;  // the decoder's expected output length
    CommandWriter Commands;
    ByteVector Output;  // what the decoder has written after these commands
};

void StartDelta(DeltaWriter& writer, std::span<const uint8_t> source, int32_t expectedLength,
                const DecoderParams& params);
// True when the next copy reads a new extra length.
bool CopyStartsGroup(const DeltaWriter& writer);
// A skip (number 0).
bool PutSkip(DeltaWriter& writer, bool negativeZero = false);
// A copy of length bytes from window position (source below its size, the
// output from there on), followed by the extra bytes as they should appear
// in the output. When a group starts, extra's length becomes ExtraLen
// (at most 255); otherwise it must equal ExtraLen.
bool PutCopy(DeltaWriter& writer, int64_t position, int32_t length, std::span<const uint8_t> extra = {});

enum class RunMode {
    Literal,          // every piece literal
    Added,            // every piece added to window bytes; refused where none
    AddedWherePossible,
};
// One run command producing bytes (1 to MaxMagnitude of them).
bool PutRun(DeltaWriter& writer, std::span<const uint8_t> bytes, RunMode mode);
// The variant: SourceCrc and SourceSize of the source, the parameters, the
// streams and their lengths. SourceName and Window are left empty.
VariantData FinishDelta(const DeltaWriter& writer);
// A variant of these streams over source, with the source's checksum and
// size, the parameters and the streams' lengths; SourceName and Window empty.
VariantData VariantOf(std::span<const uint8_t> source, const DecoderParams& params, StreamSet streams);

// Two simple encoders that always give valid streams for any source and
// target. False when the sizes are out of range or RunPieceSize is 0 while
// bytes must be run.
// (a) the whole target as literal runs;
[[nodiscard]] bool EncodeAllLiteral(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                    const DecoderParams& params, VariantData& variant);
// (b) copies of the common prefix and suffix around a literal middle.
[[nodiscard]] bool EncodePrefixSuffix(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                      const DecoderParams& params, VariantData& variant);
