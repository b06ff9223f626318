// bsdiff-class matching over a suffix array, mapped onto copies and runs.
#include "builder/encoder/delta_encoder.h"

#include "builder/encoder/deflate_backends.h"

#include <divsufsort.h>

#include <algorithm>
#include <array>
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
    // The first eight bytes (zero-padded, big-endian) of every SampleStep-th
    // suffix, side by side: most steps of a search compare these instead
    // of reading the suffix array and the source far apart in memory.
    std::vector<uint64_t> Samples;
};

constexpr int64_t SampleStep = 32;

uint64_t KeyAt(const uint8_t* bytes, int64_t available)
{
    uint64_t key = 0;
    for (int64_t i = 0; i < 8; ++i) key = (key << 8) | (i < available ? bytes[i] : 0);
    return key;
}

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
    const auto size = static_cast<int64_t>(source.size());
    index.Samples.resize(static_cast<size_t>((size + SampleStep - 1) / SampleStep));
    for (size_t k = 0; k < index.Samples.size(); ++k) {
        const int64_t at = index.Suffixes[k * SampleStep];
        index.Samples[k] = KeyAt(source.data() + at, size - at);
    }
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
    // First over the samples inside the range. A sample whose key is below
    // the target's sorts before it (a zero-padded short suffix is then a
    // proper prefix of the target, which also sorts before), one above
    // after it; equal keys leave the rest to the full comparison.
    if (targetSize >= 8) {
        const uint64_t key = KeyAt(target, targetSize);
        int64_t first = (low + SampleStep - 1) / SampleStep;
        int64_t last = high / SampleStep;
        while (first <= last) {
            const int64_t middle = first + (last - first) / 2;
            const uint64_t sample = index.Samples[static_cast<size_t>(middle)];
            if (sample == key) break;
            if (sample < key) {
                low = middle * SampleStep;
                first = middle + 1;
            } else {
                high = middle * SampleStep;
                last = middle - 1;
            }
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

// A step of the priced parse: a copy of Length bytes from window Position,
// or (Position < 0) a run of Length bytes.
struct Step {
    int32_t Position = -1;
    int32_t Length = 0;
};

// About what a number costs once compressed: its magnitude bytes, the flag
// of each byte it may have beyond the first, and its sign.
double NumberBits(int64_t magnitude, int allowed)
{
    const int bytes = magnitude < 0x100 ? 1 : magnitude < 0x10000 ? 2 : magnitude < 0x1000000 ? 3 : 4;
    return 8.0 * std::min(bytes, allowed) + allowed;
}

// The priced parse: the cheapest path through the target, block by block,
// where each step is a copy or a run byte with an estimated cost in bits.
// A copy costs its length and its offset from the end of the last copy, so
// that going back to the old alignment after an insertion costs little and
// an excursion to a short match far away costs what it costs. A run byte
// costs little where it equals the byte the run adds to (the last copy's
// alignment carried on), more elsewhere. At each position the candidates
// are the alignment carried on, the alignment resumed where the last copy
// ended, the source's longest match and, with output copies, the latest
// repeat of the output.
std::vector<Step> FindPricedSteps(const SuffixIndex& index, std::span<const uint8_t> target, const EncoderTuning& tuning,
                                  int numberBytes)
{
    // 24 bytes of state per target byte of a block; a copy does not reach
    // over a block's end (the next block carries its alignment on).
    constexpr int64_t Block = 1 << 18;
    // Copies of up to this many bytes are also tried shorter, so that the
    // next step may start earlier; longer ones only whole.
    constexpr int64_t ShortLengths = 32;
    // A match this long covers the positions inside it: a copy starting
    // there costs no less and is not looked for.
    constexpr int64_t Long = 64;
    const int64_t minCopy = tuning.PricedMinCopy;
    const double runStart = NumberBits(16, numberBytes) + 1;
    const auto n = static_cast<int64_t>(target.size());
    const uint8_t* t = target.data();
    const uint8_t* s = index.Source.data();
    const auto sourceSize = static_cast<int64_t>(index.Source.size());
    const bool useOutput = tuning.MinOutputMatch > 0 && sourceSize + n <= INT32_MAX;
    OutputMatcher matcher{target, {}, 0};
    if (useOutput) matcher.Latest.assign(size_t{1} << OutputHashBits, 0);

    struct Diagonal {
        int64_t Shift = INT64_MIN;  // window position less target position
        int64_t End = 0;            // target position where the match along it ends
    };
    std::vector<Step> steps;
    int64_t carriedEnd = 0;  // the path's state where a block begins
    int64_t carriedRun = 0;
    std::vector<double> cost;
    std::vector<int32_t> from;      // where the cheapest step to here starts
    std::vector<int32_t> copyFrom;  // its window position; -1 for a run byte
    std::vector<int32_t> lastEnd;   // the window position after the path's last copy
    std::vector<int32_t> runLength; // bytes since that copy
    for (int64_t b0 = 0; b0 < n; b0 += Block) {
        const int64_t b1 = std::min(n, b0 + Block);
        const int64_t m = b1 - b0;
        cost.assign(m + 1, 1e300);
        from.assign(m + 1, -1);
        copyFrom.assign(m + 1, -1);
        lastEnd.assign(m + 1, 0);
        runLength.assign(m + 1, 0);
        cost[0] = 0;
        lastEnd[0] = static_cast<int32_t>(carriedEnd);
        runLength[0] = static_cast<int32_t>(carriedRun);
        std::array<Diagonal, 4> diagonals{};
        size_t nextDiagonal = 0;
        int64_t coveredUntil = 0;
        double coverCost = 0;  // paths cheaper than the covering one are still followed
        for (int64_t k = 0; k < m; ++k) {
            const int64_t i = b0 + k;
            const double c = cost[k];
            const int64_t e = lastEnd[k];
            const int64_t r = runLength[k];
            {
                // A run reads from the end of the last copy on, in the source
                // or in output a copy piece or more behind.
                const int64_t aligned = e + r;
                const bool equal = aligned < sourceSize ? s[aligned] == t[i]
                                                        : aligned - sourceSize + CopyPieceSize <= i && t[aligned - sourceSize] == t[i];
                const double next = c + (equal ? tuning.PricedZeroBits : tuning.PricedByteBits) + (r == 0 ? runStart : 0);
                if (next < cost[k + 1]) {
                    cost[k + 1] = next;
                    from[k + 1] = static_cast<int32_t>(k);
                    copyFrom[k + 1] = -1;
                    lastEnd[k + 1] = static_cast<int32_t>(e);
                    runLength[k + 1] = static_cast<int32_t>(r + 1);
                }
            }
            if (i + ShortLengths < coveredUntil && c >= coverCost) continue;

            const auto relax = [&](int64_t q, int64_t length) {
                length = std::min(length, b1 - i);
                if (length < minCopy) return;
                const double base = c + NumberBits(q >= e ? q - e : e - q, numberBytes);
                const auto put = [&](int64_t len) {
                    const double next = base + NumberBits(len, numberBytes);
                    if (next < cost[k + len]) {
                        cost[k + len] = next;
                        from[k + len] = static_cast<int32_t>(k);
                        copyFrom[k + len] = static_cast<int32_t>(q);
                        lastEnd[k + len] = static_cast<int32_t>(q + len);
                        runLength[k + len] = 0;
                    }
                };
                for (int64_t len = minCopy; len <= std::min(length, ShortLengths); ++len) put(len);
                if (length > ShortLengths) put(length);
            };
            const auto cover = [&](int64_t length) {
                if (length >= Long && i + length > coveredUntil) {
                    coveredUntil = i + length;
                    coverCost = c;
                }
            };
            const auto matchFrom = [&](int64_t q) -> int64_t {
                if (q < sourceSize) return MatchLength(s + q, sourceSize - q, t + i, b1 - i);
                // Output a copy piece or more behind: each piece reads only written bytes.
                if (!useOutput || q - sourceSize + CopyPieceSize > i) return 0;
                return MatchLength(t + (q - sourceSize), n - (q - sourceSize), t + i, b1 - i);
            };
            // Along a diagonal a match found before still holds: no position
            // is compared twice while an alignment carries on.
            const auto matchAt = [&](int64_t q) -> int64_t {
                if (q < 0) return 0;
                for (const Diagonal& d : diagonals)
                    if (d.Shift == q - i && d.End > i) return d.End - i;
                const int64_t length = matchFrom(q);
                diagonals[nextDiagonal] = {q - i, i + length};
                nextDiagonal = (nextDiagonal + 1) % diagonals.size();
                return length;
            };
            const int64_t alignedLength = matchAt(e + r);
            relax(e + r, alignedLength);
            cover(alignedLength);
            if (r > 0) relax(e, matchAt(e));
            if (alignedLength >= tuning.PricedSkipSearch) continue;
            int64_t q = 0;
            const int64_t length = sourceSize > 0 ? Search(index, t + i, n - i, e + r, q) : 0;
            relax(q, length);
            cover(length);
            if (useOutput) {
                int64_t earlier = 0;
                const int64_t repeat = SearchOutput(matcher, i, earlier);
                if (repeat >= tuning.MinOutputMatch && repeat > length) {
                    relax(sourceSize + earlier, repeat);
                    cover(std::min(repeat, b1 - i));
                }
            }
        }
        std::vector<Step> block;
        for (int64_t k = m; k > 0; k = from[k]) block.push_back({copyFrom[k], static_cast<int32_t>(k - from[k])});
        for (auto it = block.rbegin(); it != block.rend(); ++it) {
            if (it->Position < 0 && !steps.empty() && steps.back().Position < 0)
                steps.back().Length += it->Length;
            else
                steps.push_back(*it);
        }
        carriedEnd = lastEnd[m];
        carriedRun = runLength[m];
    }
    steps.shrink_to_fit();  // held while the scans run and the streams are made
    return steps;
}

// Text: almost no control bytes other than tab, line feed and carriage
// return (bytes above 127 count as text, for UTF-8 and the legacy code pages).
bool LooksLikeText(std::span<const uint8_t> bytes)
{
    int64_t control = 0;
    for (const uint8_t b : bytes) control += (b < 32 && b != '\t' && b != '\n' && b != '\r') || b == 127;
    return control * 100 <= static_cast<int64_t>(bytes.size());
}

// Close versions: the scan found long regions for almost all of the target.
// The priced parse searches the source at nearly every byte outside long
// matches, so where most regions are short (versions far apart) it costs
// several times the scans.
bool AreClose(const std::vector<Region>& regions, size_t targetSize)
{
    int64_t inShort = 0;
    for (const Region& region : regions) {
        inShort += region.Extra;
        if (region.Aligned < 64) inShort += region.Aligned;
    }
    return inShort * 10 <= static_cast<int64_t>(targetSize);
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
    std::vector<Step> steps;
    {
        SuffixIndex index;
        if (progress) progress("indexing", 0);
        if (!BuildIndex(source, index)) return false;
        const int64_t bound = SizeBoundFor(static_cast<int32_t>(source.size()), static_cast<int32_t>(target.size()),
                                           tuning.Params.DecoderFlags);
        if (tuning.Priced == PricedParse::Only) {
            steps = FindPricedSteps(index, target, tuning, NumberBytesAllowed(bound));
            return EmitSteps(source, target, steps, tuning, variant);
        }
        sourceOnly = FindRegions(index, target, tuning.SwitchMargin, 0, 0, progress);
        // The second scan goes over the same bytes: the display stays full.
        if (minOutputMatch > 0)
            withOutput = FindRegions(index, target, tuning.SwitchMargin, minOutputMatch, tuning.OutputWhenSourceBelow, {});
        if (tuning.Priced == PricedParse::Always ||
            (tuning.Priced == PricedParse::CloseText && AreClose(sourceOnly, target.size()) && LooksLikeText(target)))
            steps = FindPricedSteps(index, target, tuning, NumberBytesAllowed(bound));
    }  // the index is the largest thing the encoder holds: gone before the streams grow

    if (!EmitRegions(source, target, sourceOnly, tuning, variant)) return false;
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
