// Command emission for the encoder; stream layout as the decoder reads it.
#include "builder/encoder/delta_emitter.h"

#include <algorithm>

void StartEmitter(DeltaEmitter& emitter, std::span<const uint8_t> source, std::span<const uint8_t> target,
                  const DecoderParams& params, const EmitterTuning& tuning)
{
    emitter = DeltaEmitter{};
    emitter.Source = source;
    emitter.Target = target;
    emitter.Tuning = tuning;
    StartCommands(emitter.Commands, static_cast<int32_t>(source.size()), ExpectedLengthFor(target.size(), tuning), params);
    // The streams end up about as long as the target's changed bytes; most
    // of them are run bytes.
    emitter.Commands.Streams.Bytes[Stream::RunBytes].reserve(target.size() / 2);
}

namespace {

// The window bytes at position, when one read there lies wholly within the
// source or within the written bytes of the target (the first written).
const uint8_t* Window(const DeltaEmitter& e, int64_t position, int64_t count, int64_t written)
{
    const auto boundary = static_cast<int64_t>(e.Source.size());
    if (position < 0 || count < 0) return nullptr;
    if (position < boundary) return position + count <= boundary ? e.Source.data() + position : nullptr;
    const int64_t at = position - boundary;
    return at + count <= written ? e.Target.data() + at : nullptr;
}

}  // namespace

void EmitCopy(DeltaEmitter& e, int64_t position, int64_t length)
{
    CommandWriter& commands = e.Commands;
    const int64_t most = MaxMagnitude(commands.SizeBound);
    while (length > 0 && !commands.Failed) {
        const int64_t count = std::min(length, most);
        // A copy from the target may use what its own earlier pieces wrote.
        for (int64_t done = 0; done < count; done += CopyPieceSize) {
            const int64_t piece = std::min<int64_t>(CopyPieceSize, count - done);
            const uint8_t* window = Window(e, position + done, piece, e.Written + done);
            if (window == nullptr || !std::equal(window, window + piece, e.Target.data() + e.Written + done)) {
                commands.Failed = true;
                return;
            }
        }
        if (!CopyFits(commands, position, count, 0)) {
            commands.Failed = true;
            return;
        }
        WriteCopy(commands, position, count, {});  // copies carry no extra bytes
        e.Written += count;
        position += count;
        length -= count;
    }
}

namespace {

// Whether a run piece adds to its window: where enough of its bytes are
// equal to the window's.
bool PaysToAdd(const DeltaEmitter& e, const uint8_t* wanted, const uint8_t* window, int64_t piece)
{
    int64_t equal = 0;
    for (int64_t i = 0; i < piece; ++i) equal += wanted[i] == window[i];
    return equal * e.Tuning.LiteralRatio >= piece;
}

// One run command; tryAdded: whether its pieces may add to the window.
void EmitRun(DeltaEmitter& e, int64_t length, bool tryAdded)
{
    CommandWriter& commands = e.Commands;
    if (length <= 0 || commands.Failed) return;
    if (!RunFits(commands, length)) {
        commands.Failed = true;
        return;
    }
    WriteRunLength(commands, length);
    const int64_t base = RunBase(commands);
    const uint8_t* wanted = e.Target.data() + e.Written;
    for (int64_t sum = 0; sum < length;) {
        const int64_t piece = NextRunPiece(length - sum, commands.Params.RunPieceSize);
        // Read once the run's earlier pieces are written.
        const uint8_t* window = tryAdded ? Window(e, base + sum, piece, e.Written + sum) : nullptr;
        const bool added = window != nullptr && PaysToAdd(e, wanted + sum, window, piece);
        WriteRunPiece(commands, {wanted + sum, static_cast<size_t>(piece)},
                      added ? std::span<const uint8_t>(window, static_cast<size_t>(piece)) : std::span<const uint8_t>());
        sum += piece;
    }
    e.Written += length;
}

}  // namespace

void EmitAddedRun(DeltaEmitter& e, int64_t length)
{
    EmitRun(e, length, true);
}

void EmitLiteralRun(DeltaEmitter& e, int64_t length)
{
    EmitRun(e, length, false);
}

VariantData FinishEmitter(DeltaEmitter& e)
{
    return VariantOf(e.Source, e.Commands.Params, std::move(e.Commands.Streams.Bytes));
}
