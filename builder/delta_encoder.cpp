// bsdiff-class matching over a suffix array, mapped onto copies and runs.
#include "builder/delta_encoder.h"

#include "builder/deflate_backends.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The suffix array of the source, with the start of every two-byte prefix's
// range so that a search begins in a small slice.
struct SuffixIndex {
    std::span<const uint8_t> Source;
    std::vector<int32_t> Suffixes;
    std::vector<int32_t> PrefixStart;  // 65537 entries
};

bool BuildIndex(std::span<const uint8_t> source, SuffixIndex& index)
{
    index.Source = source;
    index.Suffixes.resize(source.size());
    if (!source.empty() &&
        divsufsort(source.data(), index.Suffixes.data(), static_cast<saidx_t>(source.size())) != 0)
        return false;
    // Suffixes are sorted, so the suffixes of each two-byte prefix form one
    // range. The one-byte suffix counts under its byte followed by 0, where
    // it also sorts.
    index.PrefixStart.assign(65537, 0);
    const auto keyOf = [&](int32_t at) {
        const size_t next = static_cast<size_t>(at) + 1;
        return (source[at] << 8) | (next < source.size() ? source[next] : 0);
    };
    for (const int32_t at : index.Suffixes) ++index.PrefixStart[keyOf(at) + 1];
    for (size_t k = 1; k < index.PrefixStart.size(); ++k) index.PrefixStart[k] += index.PrefixStart[k - 1];
    return true;
}

int64_t MatchLength(const uint8_t* a, int64_t aSize, const uint8_t* b, int64_t bSize)
{
    const int64_t most = std::min(aSize, bSize);
    int64_t i = 0;
    while (i < most && a[i] == b[i]) ++i;
    return i;
}

// How many equally long matches on each side are looked at, and up to
// which length: past it the copy's offset costs little beside its length,
// and comparing long matches would cost time.
constexpr int64_t NearCandidates = 32;
constexpr int64_t NearMaxLength = 4096;

// The longest match of target in the source: its length, and its position
// (of several equally long ones, the nearest to near).
int64_t Search(const SuffixIndex& index, const uint8_t* target, int64_t targetSize, int64_t near, int64_t& position)
{
    const auto& sa = index.Suffixes;
    const uint8_t* source = index.Source.data();
    const auto sourceSize = static_cast<int64_t>(index.Source.size());
    int64_t low = 0;
    int64_t high = sourceSize - 1;
    if (targetSize >= 2) {
        const int key = (target[0] << 8) | target[1];
        // With no suffix of these two bytes the best match is shorter than
        // two, and may lie anywhere.
        if (index.PrefixStart[key] < index.PrefixStart[key + 1]) {
            low = index.PrefixStart[key];
            high = index.PrefixStart[key + 1] - 1;
        }
    }
    while (high - low >= 2) {
        const int64_t middle = low + (high - low) / 2;
        const int64_t at = sa[middle];
        const int64_t count = std::min(sourceSize - at, targetSize);
        // A suffix that is a proper prefix of the target sorts before it.
        // (bsdiff takes it for equal and so, in long runs of one byte, finds
        // only the shortest suffixes: matches of two bytes, a search per byte.)
        const int order = std::memcmp(source + at, target, static_cast<size_t>(count));
        if (order < 0 || (order == 0 && count < targetSize)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const int64_t lowLength = MatchLength(source + sa[low], sourceSize - sa[low], target, targetSize);
    const int64_t highLength = MatchLength(source + sa[high], sourceSize - sa[high], target, targetSize);
    int64_t found = lowLength > highLength ? low : high;
    const int64_t length = std::max(lowLength, highLength);
    // Equally long matches sit next to each other in the suffix array: of
    // the nearest few, take the one closest to where the current alignment
    // points, whose copy offset is the shortest number.
    if (length > 0 && length <= NearMaxLength) {
        const auto distance = [&](int64_t k) { return std::abs(sa[k] - near); };
        int64_t best = found;
        for (int64_t k = found - 1, seen = 0; k >= 0 && seen < NearCandidates; --k, ++seen) {
            if (MatchLength(source + sa[k], sourceSize - sa[k], target, length) < length) break;
            if (distance(k) < distance(best)) best = k;
        }
        for (int64_t k = found + 1, seen = 0; k < sourceSize && seen < NearCandidates; ++k, ++seen) {
            if (MatchLength(source + sa[k], sourceSize - sa[k], target, length) < length) break;
            if (distance(k) < distance(best)) best = k;
        }
        found = best;
    }
    position = sa[found];
    return length;
}

// One aligned region of bsdiff: target [Scan, Scan + Aligned) against source
// [Position, ...), then Extra bytes that match nothing.
struct Region {
    int64_t Scan = 0;
    int64_t Position = 0;
    int64_t Aligned = 0;
    int64_t Extra = 0;
};

// Earlier stretches of the target that the bytes at the scan repeat: a
// table of the latest position of each 8-byte hash, filled only with
// positions at least a copy piece behind the scan, so that the decoder has
// written every byte a copy or run piece reads from there.
struct OutputMatcher {
    std::span<const uint8_t> Target;
    std::vector<int32_t> Latest;  // position + 1, 0 for none
    int64_t Filled = 0;           // positions below this are in the table
};

constexpr int OutputHashBits = 20;
constexpr int64_t OutputDistance = CopyPieceSize;  // nearer would read output not yet written

uint32_t OutputHash(const uint8_t* at)
{
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return static_cast<uint32_t>((word * 0x9E3779B97F4A7C15ull) >> (64 - OutputHashBits));
}

// The length of the latest earlier match of the target at scan (0 if none
// of 8 bytes or more), and its target position.
int64_t SearchOutput(OutputMatcher& matcher, int64_t scan, int64_t& position)
{
    const auto size = static_cast<int64_t>(matcher.Target.size());
    const uint8_t* bytes = matcher.Target.data();
    for (; matcher.Filled + OutputDistance <= scan && matcher.Filled + 8 <= size; ++matcher.Filled) {
        matcher.Latest[OutputHash(bytes + matcher.Filled)] = static_cast<int32_t>(matcher.Filled + 1);
    }
    if (scan + 8 > size) return 0;
    const int64_t found = matcher.Latest[OutputHash(bytes + scan)] - 1;
    if (found < 0) return 0;
    position = found;
    return MatchLength(bytes + found, size - found, bytes + scan, size - scan);
}

// bsdiff's scan: greedy exact matches, extended forwards from the last
// match and backwards from the next one while more than half the bytes agree.
// The window is the source followed by the target: with minOutputMatch, a
// region may align to target bytes written a copy piece or more before it,
// where they repeat at least that many bytes and the source's best match
// is shorter than sourceMatchBelow.
std::vector<Region> FindRegions(const SuffixIndex& index, std::span<const uint8_t> target, int64_t margin,
                                int64_t minOutputMatch, int64_t sourceMatchBelow, const EncodeProgress& progress)
{
    std::vector<Region> regions;
    const auto sourceSize = static_cast<int64_t>(index.Source.size());
    // Each alignment stays on one side of the boundary, so the branch goes
    // the same way for long stretches.
    const auto oldByte = [source = index.Source.data(), target = target.data(), sourceSize](int64_t at) {
        return at < sourceSize ? source[at] : target[at - sourceSize];
    };
    const uint8_t* newBytes = target.data();
    const auto newSize = static_cast<int64_t>(target.size());
    if (sourceSize == 0 && minOutputMatch == 0) {
        if (newSize > 0) regions.push_back({0, 0, 0, newSize});
        return regions;
    }
    OutputMatcher matcher{target, {}, 0};
    if (minOutputMatch > 0) matcher.Latest.assign(size_t{1} << OutputHashBits, 0);
    // An alignment to the source reads no further than its end; one to the
    // target reads bytes behind the scan.
    const auto limitOf = [&](int64_t position) { return position < sourceSize ? sourceSize : sourceSize + newSize; };
    const auto floorOf = [&](int64_t position) { return position < sourceSize ? int64_t{0} : sourceSize; };

    int64_t scan = 0;
    int64_t length = 0;
    int64_t position = 0;
    int64_t lastScan = 0;
    int64_t lastPosition = 0;
    int64_t lastOffset = 0;
    int64_t lastLimit = sourceSize;  // the first alignment is the source's start
    constexpr int64_t ReportEvery = 1 << 20;
    int64_t nextReport = ReportEvery;
    while (scan < newSize) {
        int64_t oldScore = 0;
        int64_t scsc = scan += length;
        for (; scan < newSize; ++scan) {
            if (scan >= nextReport && progress) {
                progress("encoding", scan);
                nextReport = scan + ReportEvery;
            }
            length = sourceSize > 0 ? Search(index, newBytes + scan, newSize - scan, scan + lastOffset, position) : 0;
            int64_t earlier = 0;
            const int64_t outputLength = minOutputMatch > 0 ? SearchOutput(matcher, scan, earlier) : 0;
            if (outputLength >= minOutputMatch && outputLength > length && length < sourceMatchBelow) {
                length = outputLength;
                position = sourceSize + earlier;
            }
            for (; scsc < scan + length; ++scsc) {
                if (scsc + lastOffset < lastLimit && oldByte(scsc + lastOffset) == newBytes[scsc]) ++oldScore;
            }
            if ((length == oldScore && length != 0) || length > oldScore + margin) break;
            if (scan + lastOffset < lastLimit && oldByte(scan + lastOffset) == newBytes[scan]) --oldScore;
        }
        if (length == oldScore && scan != newSize) continue;

        // Forwards from the last match.
        int64_t s = 0;
        int64_t bestForward = 0;
        int64_t forward = 0;
        for (int64_t i = 0; lastScan + i < scan && lastPosition + i < lastLimit;) {
            if (oldByte(lastPosition + i) == newBytes[lastScan + i]) ++s;
            ++i;
            if (s * 2 - i > bestForward * 2 - forward) {
                bestForward = s;
                forward = i;
            }
        }
        // Backwards from the new match.
        int64_t backward = 0;
        if (scan < newSize) {
            s = 0;
            int64_t bestBackward = 0;
            for (int64_t i = 1; scan >= lastScan + i && position - i >= floorOf(position); ++i) {
                if (oldByte(position - i) == newBytes[scan - i]) ++s;
                if (s * 2 - i > bestBackward * 2 - backward) {
                    bestBackward = s;
                    backward = i;
                }
            }
        }
        // Where the two overlap, split at the best point.
        if (lastScan + forward > scan - backward) {
            const int64_t overlap = (lastScan + forward) - (scan - backward);
            s = 0;
            int64_t best = 0;
            int64_t split = 0;
            for (int64_t i = 0; i < overlap; ++i) {
                if (newBytes[lastScan + forward - overlap + i] == oldByte(lastPosition + forward - overlap + i)) ++s;
                if (newBytes[scan - backward + i] == oldByte(position - backward + i)) --s;
                if (s > best) {
                    best = s;
                    split = i + 1;
                }
            }
            forward += split - overlap;
            backward -= split;
        }

        regions.push_back({lastScan, lastPosition, forward, (scan - backward) - (lastScan + forward)});
        lastScan = scan - backward;
        lastPosition = position - backward;
        lastOffset = position - scan;
        lastLimit = limitOf(lastPosition);
    }
    return regions;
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

// The regions turned into streams; false when a command does not fit.
// Regions aligned to the output read it whatever the flags say; the flag
// only widens the numbers, which costs bits: set only when an offset
// needs it.
bool EmitRegions(std::span<const uint8_t> source, std::span<const uint8_t> target, const std::vector<Region>& regions, const EncoderTuning& tuning, VariantData& variant)
{
    DeltaEmitter emitter;
    const auto emitAll = [&](const DecoderParams& params) {
        StartEmitter(emitter, source, target, params, tuning.Emitter);
        for (const Region& region : regions) {
            if (region.Aligned > 0) {
                EmitAligned(emitter, region, tuning.CopyGap);
            } else {
                EmitLiteralRun(emitter, region.Extra);
            }
        }
        return !emitter.Failed && emitter.Written == static_cast<int64_t>(target.size());
    };
    if (!emitAll(tuning.Params)) {
        DecoderParams wide = tuning.Params;
        wide.DecoderFlags |= SpansOutputFlag;
        if (wide.DecoderFlags == tuning.Params.DecoderFlags || !emitAll(wide)) return false;
    }
    variant = FinishEmitter(emitter);
    return true;
}

size_t EstimatedSize(const VariantData& variant)
{
    std::vector<uint8_t> joined;
    for (const ByteVector& stream : variant.Streams) joined.insert(joined.end(), stream.begin(), stream.end());
    return QuickDeflatedSize(joined);
}

}  // namespace

bool EncodeDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, VariantData& variant,
                 const EncoderTuning& tuning, const EncodeProgress& progress)
{
    if (source.size() > INT32_MAX || target.size() > INT32_MAX) return false;
    if ((tuning.Params.DecoderFlags & SpansOutputFlag) != 0 && source.size() + target.size() > INT32_MAX)
        return false;
    // Copies from the target need positions up to both sizes together.
    const int64_t minOutputMatch = source.size() + target.size() <= INT32_MAX ? tuning.MinOutputMatch : 0;

    std::vector<Region> sourceOnly;
    std::vector<Region> withOutput;
    {
        SuffixIndex index;
        if (progress) progress("indexing", 0);
        if (!BuildIndex(source, index)) return false;
        sourceOnly = FindRegions(index, target, tuning.SwitchMargin, 0, 0, progress);
        // The second scan goes over the same bytes: the display stays full.
        if (minOutputMatch > 0)
            withOutput = FindRegions(index, target, tuning.SwitchMargin, minOutputMatch, tuning.OutputWhenSourceBelow, {});
    }  // the index is the largest thing the encoder holds: gone before the streams grow

    if (!EmitRegions(source, target, sourceOnly, tuning, variant)) return false;
    // Repeats in the output pay on some data and cost on other (where the
    // source's alignment carries on better): of the two, the one that
    // compresses smaller.
    const auto sourceSize = static_cast<int64_t>(source.size());
    const bool usesOutput = std::any_of(withOutput.begin(), withOutput.end(),
                                        [&](const Region& r) { return r.Aligned > 0 && r.Position >= sourceSize; });
    if (!usesOutput) return true;
    VariantData other;
    if (EmitRegions(source, target, withOutput, tuning, other) &&
        EstimatedSize(other) < EstimatedSize(variant)) {
        variant = std::move(other);
    }
    return true;
}
