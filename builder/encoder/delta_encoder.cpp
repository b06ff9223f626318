// The encoder: scans the target, turns the regions (or the priced steps)
// into commands and keeps the candidate that compresses smallest.
#include "builder/encoder/delta_encoder.h"

#include "builder/encoder/deflate_backends.h"
#include "builder/encoder/priced_parse.h"
#include "builder/encoder/region_pricing.h"
#include "builder/encoder/region_scan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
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
// enough stretch of equal bytes inside it as a copy of its own. Unmatched
// bytes after it, from literalExtra on (0: never), go as a literal run of
// their own, so that no run piece holds both kinds.
void EmitAligned(DeltaEmitter& emitter, const Region& region, int64_t copyGap, int64_t literalExtra)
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
    if (literalExtra > 0 && region.Extra >= literalExtra) {
        EmitAddedRun(emitter, region.Aligned - runStart);
        EmitLiteralRun(emitter, region.Extra);
        return;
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
                 const EncoderTuning& tuning, int64_t literalExtra, VariantData& variant)
{
    return EmitStreams(source, target, tuning, variant, [&](DeltaEmitter& emitter) {
        for (const Region& region : regions) {
            if (region.Aligned > 0) {
                EmitAligned(emitter, region, tuning.CopyGap, literalExtra);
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

}  // namespace

size_t EstimatedSize(const VariantData& variant)
{
    std::vector<uint8_t> joined;
    for (const ByteVector& stream : variant.Streams) joined.insert(joined.end(), stream.begin(), stream.end());
    return QuickDeflatedSize(joined);
}

namespace {

// The scans' regions as they are, or judged by cost and written with that
// candidate's emitter: of each kind, the one with the smaller quick size.
void AddRegions(std::span<const uint8_t> source, std::span<const uint8_t> target, const std::vector<Region>& regions,
                const EncoderTuning& tuning, bool judged, std::optional<SizedVariant>& kind)
{
    VariantData variant;
    if (!judged) {
        if (EmitRegions(source, target, regions, tuning, 0, variant)) KeepQuickSmaller(kind, Sized(std::move(variant)));
        return;
    }
    EncoderTuning emitted = tuning;
    emitted.Emitter.LiteralRatio = tuning.Costs.LiteralRatio;
    const std::vector<Region> kept = PriceRegions(source, target, regions, emitted);
    if (EmitRegions(source, target, kept, emitted, tuning.Costs.LiteralExtra, variant))
        KeepQuickSmaller(kind, Sized(std::move(variant)));
}

// The scans, and the priced parse where the tuning asks for it.
struct Scanned {
    std::vector<Region> SourceOnly;
    std::vector<Region> WithOutput;  // empty where no region aligns to the output
    std::vector<Step> Steps;
};

bool Scan(std::span<const uint8_t> source, std::span<const uint8_t> target, const EncoderTuning& tuning,
          const EncodeProgress& progress, Scanned& scanned)
{
    // Copies from the target need positions up to both sizes together.
    const int64_t minOutputMatch = source.size() + target.size() <= INT32_MAX ? tuning.MinOutputMatch : 0;
    // The largest thing the encoder holds, gone before the streams grow.
    SuffixIndex index;
    if (progress) progress("indexing", 0);
    if (!BuildIndex(source, index)) return false;
    const int64_t bound = SizeBoundFor(static_cast<int32_t>(source.size()),
                                       ExpectedLengthFor(target.size(), tuning.Emitter), tuning.Params.DecoderFlags);
    const bool text = LooksLikeText(target);
    const bool textCopies = tuning.PricedText == TextCopies::On || (tuning.PricedText == TextCopies::Auto && text);
    if (tuning.Priced == PricedParse::Only) {
        scanned.Steps = FindPricedSteps(index, target, tuning, NumberBytesAllowed(bound), textCopies);
        return true;
    }
    // The scan with the earlier output first; the source alone as well only
    // where the versions are close (on versions far apart the scan with the
    // output made the smaller candidate on every pair measured). The second
    // scan goes over the same bytes: the display stays full.
    if (minOutputMatch == 0) {
        scanned.SourceOnly = FindRegions(index, target, tuning.SwitchMargin, 0, 0, progress);
    } else {
        scanned.WithOutput =
            FindRegions(index, target, tuning.SwitchMargin, minOutputMatch, tuning.OutputWhenSourceBelow, progress);
        if (tuning.EveryScan || AreClose(scanned.WithOutput, target.size()))
            scanned.SourceOnly = FindRegions(index, target, tuning.SwitchMargin, 0, 0, {});
        else
            scanned.SourceOnly.swap(scanned.WithOutput);  // the one candidate
    }
    const auto sourceSize = static_cast<int64_t>(source.size());
    if (std::none_of(scanned.WithOutput.begin(), scanned.WithOutput.end(),
                     [&](const Region& r) { return r.Aligned > 0 && r.Position >= sourceSize; }))
        scanned.WithOutput.clear();
    if (tuning.Priced == PricedParse::Always ||
        (tuning.Priced == PricedParse::CloseText && AreClose(scanned.SourceOnly, target.size()) && text))
        scanned.Steps = FindPricedSteps(index, target, tuning, NumberBytesAllowed(bound), textCopies);
    return true;
}

}  // namespace

bool EncodeDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, VariantData& variant,
                 const EncoderTuning& tuning, const EncodeProgress& progress)
{
    std::optional<SizedVariant> chosen;
    if (!AddDeltaCandidates(source, target, tuning, progress, chosen)) return false;
    variant = std::move(chosen->Variant);
    return true;
}

bool AddDeltaCandidates(std::span<const uint8_t> source, std::span<const uint8_t> target, const EncoderTuning& tuning,
                        const EncodeProgress& progress, std::optional<SizedVariant>& best)
{
    if (source.size() > INT32_MAX || target.size() > INT32_MAX || tuning.Emitter.ExpectedLength > INT32_MAX) return false;
    if ((tuning.Params.DecoderFlags & SpansOutputFlag) != 0 && source.size() + target.size() > INT32_MAX)
        return false;
    Scanned scanned;
    if (!Scan(source, target, tuning, progress, scanned)) return false;
    if (tuning.Priced == PricedParse::Only) {
        VariantData variant;
        if (!EmitSteps(source, target, scanned.Steps, tuning, variant)) return false;
        KeepSmaller(best, Sized(std::move(variant)));
        return true;
    }
    // Repeats in the output pay on some data and cost on other (where the
    // source's alignment carries on better), and so do the judged regions
    // and the priced parse. Within a kind the quick sizes choose; between
    // kinds, the payload's estimate.
    const CostJudged mode = tuning.Costs.Judged;
    for (const bool judged : {false, true}) {
        if ((judged && mode == CostJudged::Off) || (!judged && mode == CostJudged::Only)) continue;
        std::optional<SizedVariant> kind;
        AddRegions(source, target, scanned.SourceOnly, tuning, judged, kind);
        // No delta when the first kind tried does not fit the format.
        if (!kind && (!judged || mode == CostJudged::Only)) return false;
        if (!scanned.WithOutput.empty()) AddRegions(source, target, scanned.WithOutput, tuning, judged, kind);
        if (kind) KeepSmaller(best, std::move(*kind));
    }
    if (!scanned.Steps.empty()) {
        VariantData other;
        if (EmitSteps(source, target, scanned.Steps, tuning, other)) KeepSmaller(best, Sized(std::move(other)));
    }
    return true;
}
