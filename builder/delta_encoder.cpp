// bsdiff-class matching over a suffix array, mapped onto copies and runs.
#include "builder/delta_encoder.h"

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

// bsdiff's scan: greedy exact matches, extended forwards from the last
// match and backwards from the next one while more than half the bytes agree.
std::vector<Region> FindRegions(const SuffixIndex& index, std::span<const uint8_t> target, int64_t margin)
{
    std::vector<Region> regions;
    const uint8_t* oldBytes = index.Source.data();
    const auto oldSize = static_cast<int64_t>(index.Source.size());
    const uint8_t* newBytes = target.data();
    const auto newSize = static_cast<int64_t>(target.size());
    if (oldSize == 0) {
        if (newSize > 0) regions.push_back({0, 0, 0, newSize});
        return regions;
    }

    int64_t scan = 0;
    int64_t length = 0;
    int64_t position = 0;
    int64_t lastScan = 0;
    int64_t lastPosition = 0;
    int64_t lastOffset = 0;
    while (scan < newSize) {
        int64_t oldScore = 0;
        int64_t scsc = scan += length;
        for (; scan < newSize; ++scan) {
            length = Search(index, newBytes + scan, newSize - scan, scan + lastOffset, position);
            for (; scsc < scan + length; ++scsc) {
                if (scsc + lastOffset < oldSize && oldBytes[scsc + lastOffset] == newBytes[scsc]) ++oldScore;
            }
            if ((length == oldScore && length != 0) || length > oldScore + margin) break;
            if (scan + lastOffset < oldSize && oldBytes[scan + lastOffset] == newBytes[scan]) --oldScore;
        }
        if (length == oldScore && scan != newSize) continue;

        // Forwards from the last match.
        int64_t s = 0;
        int64_t bestForward = 0;
        int64_t forward = 0;
        for (int64_t i = 0; lastScan + i < scan && lastPosition + i < oldSize;) {
            if (oldBytes[lastPosition + i] == newBytes[lastScan + i]) ++s;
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
            for (int64_t i = 1; scan >= lastScan + i && position >= i; ++i) {
                if (oldBytes[position - i] == newBytes[scan - i]) ++s;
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
                if (newBytes[lastScan + forward - overlap + i] == oldBytes[lastPosition + forward - overlap + i]) ++s;
                if (newBytes[scan - backward + i] == oldBytes[position - backward + i]) --s;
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
    }
    return regions;
}

// An aligned region: its leading equal bytes as a copy (which also sets
// where the run adds from), the rest as an add-mode run, and every long
// enough stretch of equal bytes inside it as a copy of its own.
void EmitAligned(DeltaEmitter& emitter, const Region& region, int64_t copyGap)
{
    const uint8_t* oldBytes = emitter.Source.data();
    const uint8_t* newBytes = emitter.Target.data();
    int64_t skip = 0;
    while (skip < region.Aligned && oldBytes[region.Position + skip] != newBytes[region.Scan + skip]) ++skip;
    // A region that does not open with an equal byte: the bytes before the
    // first one go literal, since no copy has set the run's base yet.
    if (skip == region.Aligned) {
        EmitLiteralRun(emitter, skip + region.Extra);
        return;
    }
    EmitLiteralRun(emitter, skip);

    const int64_t start = skip;
    int64_t copied = start;
    while (copied < region.Aligned && oldBytes[region.Position + copied] == newBytes[region.Scan + copied]) ++copied;
    EmitCopy(emitter, region.Position + start, copied - start);

    int64_t runStart = copied;
    for (int64_t i = copied; i < region.Aligned;) {
        if (oldBytes[region.Position + i] != newBytes[region.Scan + i]) {
            ++i;
            continue;
        }
        int64_t end = i;
        while (end < region.Aligned && oldBytes[region.Position + end] == newBytes[region.Scan + end]) ++end;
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

bool EncodeDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, VariantData& variant,
                 const EncoderTuning& tuning)
{
    if (source.size() > INT32_MAX || target.size() > INT32_MAX) return false;
    if ((tuning.Params.DecoderFlags & SpansOutputFlag) != 0 && source.size() + target.size() > INT32_MAX)
        return false;

    std::vector<Region> regions;
    {
        SuffixIndex index;
        if (!BuildIndex(source, index)) return false;
        regions = FindRegions(index, target, tuning.SwitchMargin);
    }  // the index is the largest thing the encoder holds: gone before the streams grow

    DeltaEmitter emitter;
    StartEmitter(emitter, source, target, tuning.Params, tuning.Emitter);
    for (const Region& region : regions) {
        if (region.Aligned > 0) {
            EmitAligned(emitter, region, tuning.CopyGap);
        } else {
            EmitLiteralRun(emitter, region.Extra);
        }
    }
    if (emitter.Failed || emitter.Written != static_cast<int64_t>(target.size())) return false;
    variant = FinishEmitter(emitter);
    return true;
}
