// The encoder: scans the target, turns the regions (or the priced steps)
// into commands and keeps the candidate that compresses smallest.
#include "builder/encoder/delta_encoder.h"

#include "builder/encoder/deflate_backends.h"
#include "builder/encoder/priced_parse.h"
#include "builder/encoder/region_scan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Text: almost no control bytes other than tab, line feed and carriage
// return (bytes above 127 count as text, for UTF-8 and the legacy code pages).
bool LooksLikeText(std::span<const uint8_t> bytes)
{
    int64_t control = 0;
    for (const uint8_t b : bytes) control += (b < 32 && b != '\t' && b != '\n' && b != '\r') || b == 127;
    return control * 100 <= static_cast<int64_t>(bytes.size());
}

// An aligned region: its leading equal bytes as a copy (which also sets
// where the run adds from), the rest as an add-mode run, and every long
// enough stretch of equal bytes inside it as a copy of its own.
void EmitAligned(DeltaEmitter& emitter, const Region& region, int64_t copyGap)
{
    // The region's window bytes, in the source or in the target before it.
    const auto sourceSize = static_cast<int64_t>(emitter.Source.size());
    const uint8_t* alignedTo = region.Position < sourceSize ? emitter.Source.data() + region.Position
                                                            : emitter.Target.data() + (region.Position - sourceSize);
    const uint8_t* newBytes = emitter.Target.data();
    int64_t skip = 0;
    while (skip < region.Aligned && alignedTo[skip] != newBytes[region.Scan + skip]) ++skip;
    // A region that does not open with an equal byte: the bytes before the
    // first one go literal, since no copy has set the run's base yet.
    if (skip == region.Aligned) {
        EmitLiteralRun(emitter, skip + region.Extra);
        return;
    }
    EmitLiteralRun(emitter, skip);

    const int64_t start = skip;
    int64_t copied = start;
    while (copied < region.Aligned && alignedTo[copied] == newBytes[region.Scan + copied]) ++copied;
    EmitCopy(emitter, region.Position + start, copied - start);

    int64_t runStart = copied;
    for (int64_t i = copied; i < region.Aligned;) {
        if (alignedTo[i] != newBytes[region.Scan + i]) {
            ++i;
            continue;
        }
        int64_t end = i;
        while (end < region.Aligned && alignedTo[end] == newBytes[region.Scan + end]) ++end;
        if (end - i >= copyGap) {
            EmitAddedRun(emitter, i - runStart);
            EmitCopy(emitter, region.Position + i, end - i);
            runStart = end;
        }
        i = end;
    }
    // The unmatched bytes after the region join its run: their pieces go
    // literal, and one run number is saved.
    EmitAddedRun(emitter, region.Aligned - runStart + region.Extra);
}

}  // namespace

namespace {

// Commands into streams: emit writes them into a fresh emitter, and does
// so again with SpansOutput when one did not fit without it; false when
// neither fits. Windows in the output are read whatever the flags say; the
// flag only widens the numbers, which costs bits: set only when an offset
// needs it.
template <typename Emit>
bool EmitStreams(std::span<const uint8_t> source, std::span<const uint8_t> target, const EncoderTuning& tuning,
                 VariantData& variant, const Emit& emit)
{
    DeltaEmitter emitter;
    const auto emitAll = [&](const DecoderParams& params) {
        StartEmitter(emitter, source, target, params, tuning.Emitter);
        emit(emitter);
        return !emitter.Commands.Failed && emitter.Written == static_cast<int64_t>(target.size());
    };
    if (!emitAll(tuning.Params)) {
        DecoderParams wide = tuning.Params;
        wide.DecoderFlags |= SpansOutputFlag;
        if (wide.DecoderFlags == tuning.Params.DecoderFlags || !emitAll(wide)) return false;
    }
    variant = FinishEmitter(emitter);
    return true;
}

bool EmitRegions(std::span<const uint8_t> source, std::span<const uint8_t> target, const std::vector<Region>& regions,
                 const EncoderTuning& tuning, VariantData& variant)
{
    return EmitStreams(source, target, tuning, variant, [&](DeltaEmitter& emitter) {
        for (const Region& region : regions) {
            if (region.Aligned > 0) {
                EmitAligned(emitter, region, tuning.CopyGap);
            } else {
                EmitLiteralRun(emitter, region.Extra);
            }
        }
    });
}

// The priced steps; their runs add where that pays, piece by piece.
bool EmitSteps(std::span<const uint8_t> source, std::span<const uint8_t> target, const std::vector<Step>& steps,
               const EncoderTuning& tuning, VariantData& variant)
{
    return EmitStreams(source, target, tuning, variant, [&](DeltaEmitter& emitter) {
        for (const Step& step : steps) {
            if (step.Position < 0)
                EmitAddedRun(emitter, step.Length);
            else
                EmitCopy(emitter, step.Position, step.Length);
        }
    });
}

// The regions of the scans: scanned, and withOutput where that differs.
// Of versions far apart the scan that also aligns to earlier output has
// always made the smaller candidate: the source alone is scanned too only
// where they are close. The second scan goes over the same bytes: the
// display stays full.
void Scan(const SuffixIndex& index, std::span<const uint8_t> target, const EncoderTuning& tuning,
          int64_t minOutputMatch, const EncodeProgress& progress, std::vector<Region>& scanned,
          std::vector<Region>& withOutput)
{
    if (minOutputMatch == 0) {
        scanned = FindRegions(index, target, tuning.SwitchMargin, 0, 0, progress);
        return;
    }
    withOutput = FindRegions(index, target, tuning.SwitchMargin, minOutputMatch, tuning.OutputWhenSourceBelow, progress);
    if (tuning.EveryScan || AreClose(withOutput, target.size()))
        scanned = FindRegions(index, target, tuning.SwitchMargin, 0, 0, {});
    else
        scanned.swap(withOutput);  // the one candidate
}

}  // namespace

size_t EstimatedSize(const VariantData& variant)
{
    std::vector<uint8_t> joined;
    for (const ByteVector& stream : variant.Streams) joined.insert(joined.end(), stream.begin(), stream.end());
    return QuickDeflatedSize(joined);
}

bool EncodeDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, VariantData& variant,
                 const EncoderTuning& tuning, const EncodeProgress& progress)
{
    if (source.size() > INT32_MAX || target.size() > INT32_MAX || tuning.Emitter.ExpectedLength > INT32_MAX) return false;
    if ((tuning.Params.DecoderFlags & SpansOutputFlag) != 0 && source.size() + target.size() > INT32_MAX)
        return false;
    // Copies from the target need positions up to both sizes together.
    const int64_t minOutputMatch = source.size() + target.size() <= INT32_MAX ? tuning.MinOutputMatch : 0;

    std::vector<Region> scanned;
    std::vector<Region> withOutput;
    std::vector<Step> steps;
    {
        SuffixIndex index;
        if (progress) progress("indexing", 0);
        if (!BuildIndex(source, index)) return false;
        const int64_t bound = SizeBoundFor(static_cast<int32_t>(source.size()),
                                           ExpectedLengthFor(target.size(), tuning.Emitter), tuning.Params.DecoderFlags);
        if (tuning.Priced == PricedParse::Only) {
            steps = FindPricedSteps(index, target, tuning, NumberBytesAllowed(bound));
            return EmitSteps(source, target, steps, tuning, variant);
        }
        Scan(index, target, tuning, minOutputMatch, progress, scanned, withOutput);
        if (tuning.Priced == PricedParse::Always ||
            (tuning.Priced == PricedParse::CloseText && AreClose(scanned, target.size()) && LooksLikeText(target)))
            steps = FindPricedSteps(index, target, tuning, NumberBytesAllowed(bound));
    }  // the index is the largest thing the encoder holds: gone before the streams grow

    if (!EmitRegions(source, target, scanned, tuning, variant)) return false;
    // Repeats in the output pay on some data and cost on other (where the
    // source's alignment carries on better), and so does the priced parse:
    // of the candidates, the one that compresses smaller.
    const auto sourceSize = static_cast<int64_t>(source.size());
    const bool usesOutput = std::any_of(withOutput.begin(), withOutput.end(),
                                        [&](const Region& r) { return r.Aligned > 0 && r.Position >= sourceSize; });
    size_t bestSize = 0;
    bool sized = false;
    const auto keepSmaller = [&](VariantData& other) {
        if (!sized) {
            bestSize = EstimatedSize(variant);
            sized = true;
        }
        const size_t size = EstimatedSize(other);
        if (size < bestSize) {
            variant = std::move(other);
            bestSize = size;
        }
    };
    if (usesOutput) {
        VariantData other;
        if (EmitRegions(source, target, withOutput, tuning, other)) keepSmaller(other);
    }
    if (!steps.empty()) {
        VariantData other;
        if (EmitSteps(source, target, steps, tuning, other)) keepSmaller(other);
    }
    return true;
}
