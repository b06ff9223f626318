// Command emission for the encoder; stream layout as the decoder reads it.
#include "builder/delta_emitter.h"

#include <algorithm>

void StartEmitter(DeltaEmitter& emitter, std::span<const uint8_t> source, std::span<const uint8_t> target,
                  const DecoderParams& params, const EmitterTuning& tuning)
{
    emitter = DeltaEmitter{};
    emitter.Source = source;
    emitter.Target = target;
    emitter.Params = params;
    emitter.Tuning = tuning;
    emitter.SizeBound =
        SizeBoundFor(static_cast<int32_t>(source.size()), static_cast<int32_t>(target.size()), params.DecoderFlags);
    // The streams end up about as long as the target's changed bytes; most
    // of them are run bytes.
    emitter.Streams.Bytes[Stream::RunBytes].reserve(target.size() / 2);
}

namespace {

void PutValue(DeltaEmitter& e, int64_t value)
{
    if (!PutNumber(e.Streams, e.SizeBound, static_cast<int32_t>(value))) e.Failed = true;
}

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
    const int64_t most = MaxMagnitude(e.SizeBound);
    while (length > 0 && !e.Failed) {
        const int64_t count = std::min(length, most);
        // A copy from the target may use what its own earlier pieces wrote.
        for (int64_t done = 0; done < count; done += CopyPieceSize) {
            const int64_t piece = std::min<int64_t>(CopyPieceSize, count - done);
            const uint8_t* window = Window(e, position + done, piece, e.Written + done);
            if (window == nullptr || !std::equal(window, window + piece, e.Target.data() + e.Written + done)) {
                e.Failed = true;
                return;
            }
        }
        PutValue(e, count);
        PutValue(e, position - (e.PrevPos + e.PrevLen));
        if (e.GroupLeft == 0) {
            e.Streams.Bytes[Stream::Numbers].push_back(0);  // ExtraLen: copies carry no extra bytes
            e.GroupLeft = e.Params.GroupSize;
        }
        e.GroupLeft -= 1;
        e.PrevPos = position;
        e.PrevLen = count;
        e.Written += count;
        position += count;
        length -= count;
    }
}

namespace {

// One run command; added tells, per piece, whether to try add mode.
void EmitRun(DeltaEmitter& e, int64_t length, bool tryAdded)
{
    if (length <= 0 || e.Failed) return;
    const int64_t pieceSize = e.Params.RunPieceSize;
    if (pieceSize == 0 || length > MaxMagnitude(e.SizeBound)) {
        e.Failed = true;
        return;
    }
    PutValue(e, -length);
    const int64_t base = RunBase(e);
    const uint8_t* wanted = e.Target.data() + e.Written;
    ByteVector& runBytes = e.Streams.Bytes[Stream::RunBytes];
    for (int64_t sum = 0; sum < length;) {
        const int64_t piece = NextRunPiece(length - sum, pieceSize);
        // Read once the run's earlier pieces are written.
        const uint8_t* window = tryAdded ? Window(e, base + sum, piece, e.Written + sum) : nullptr;
        bool added = false;
        if (window != nullptr) {
            int64_t equal = 0;
            for (int64_t i = 0; i < piece; ++i) equal += wanted[sum + i] == window[i];
            added = equal * e.Tuning.LiteralRatio >= piece;
        }
        if (added) {
            for (int64_t i = 0; i < piece; ++i) runBytes.push_back(static_cast<uint8_t>(wanted[sum + i] - window[i]));
        } else {
            runBytes.insert(runBytes.end(), wanted + sum, wanted + sum + piece);
        }
        PutBit(e.Streams, Stream::HighBits, !added);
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
    return VariantOf(e.Source, e.Params, std::move(e.Streams.Bytes));
}
