// Greedy exact matches stretched into aligned regions, as bsdiff scans.
#include "builder/encoder/region_scan.h"

namespace {

// The source followed by the target. Each alignment stays on one side of
// the boundary, so the branch goes the same way for long stretches.
struct ScanWindow {
    const uint8_t* Source;
    const uint8_t* Target;
    int64_t SourceSize;
    int64_t NewSize;

    uint8_t At(int64_t at) const { return at < SourceSize ? Source[at] : Target[at - SourceSize]; }
};

// The last match's alignment, and how far the region along it reaches.
struct LastMatch {
    int64_t Scan = 0;
    int64_t Position = 0;
    int64_t Offset = 0;
    int64_t Limit = 0;
};

// How far forwards from the last match more than half the bytes agree.
int64_t ForwardLength(const ScanWindow& w, const LastMatch& last, int64_t scan)
{
    int64_t s = 0;
    int64_t bestForward = 0;
    int64_t forward = 0;
    for (int64_t i = 0; last.Scan + i < scan && last.Position + i < last.Limit;) {
        if (w.At(last.Position + i) == w.Target[last.Scan + i]) ++s;
        ++i;
        if (s * 2 - i > bestForward * 2 - forward) {
            bestForward = s;
            forward = i;
        }
    }
    return forward;
}

// How far backwards from the new match more than half the bytes agree; an
// alignment to the target reads no further back than the target's start.
int64_t BackwardLength(const ScanWindow& w, const LastMatch& last, int64_t scan, int64_t position)
{
    if (scan >= w.NewSize) return 0;
    const int64_t floor = position < w.SourceSize ? int64_t{0} : w.SourceSize;
    int64_t s = 0;
    int64_t bestBackward = 0;
    int64_t backward = 0;
    for (int64_t i = 1; scan >= last.Scan + i && position - i >= floor; ++i) {
        if (w.At(position - i) == w.Target[scan - i]) ++s;
        if (s * 2 - i > bestBackward * 2 - backward) {
            bestBackward = s;
            backward = i;
        }
    }
    return backward;
}

// Where the two overlap, split at the best point.
void SplitOverlap(const ScanWindow& w, const LastMatch& last, int64_t scan, int64_t position, int64_t& forward,
                  int64_t& backward)
{
    if (last.Scan + forward <= scan - backward) return;
    const int64_t overlap = (last.Scan + forward) - (scan - backward);
    int64_t s = 0;
    int64_t best = 0;
    int64_t split = 0;
    for (int64_t i = 0; i < overlap; ++i) {
        if (w.Target[last.Scan + forward - overlap + i] == w.At(last.Position + forward - overlap + i)) ++s;
        if (w.Target[scan - backward + i] == w.At(position - backward + i)) --s;
        if (s > best) {
            best = s;
            split = i + 1;
        }
    }
    forward += split - overlap;
    backward -= split;
}

}  // namespace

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
    const uint8_t* newBytes = target.data();
    const auto newSize = static_cast<int64_t>(target.size());
    const ScanWindow w{index.Source.data(), newBytes, sourceSize, newSize};
    if (sourceSize == 0 && minOutputMatch == 0) {
        if (newSize > 0) regions.push_back({0, 0, 0, newSize});
        return regions;
    }
    OutputMatcher matcher{target, {}, 0};
    if (minOutputMatch > 0) StartOutputMatcher(matcher, target);

    int64_t scan = 0;
    int64_t length = 0;
    int64_t position = 0;
    LastMatch last{0, 0, 0, sourceSize};  // the first alignment is the source's start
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
            length = sourceSize > 0 ? Search(index, newBytes + scan, newSize - scan, scan + last.Offset, position) : 0;
            int64_t earlier = 0;
            const int64_t outputLength = minOutputMatch > 0 ? SearchOutput(matcher, scan, earlier) : 0;
            if (outputLength >= minOutputMatch && outputLength > length && length < sourceMatchBelow) {
                length = outputLength;
                position = sourceSize + earlier;
            }
            for (; scsc < scan + length; ++scsc) {
                if (scsc + last.Offset < last.Limit && w.At(scsc + last.Offset) == newBytes[scsc]) ++oldScore;
            }
            if ((length == oldScore && length != 0) || length > oldScore + margin) break;
            if (scan + last.Offset < last.Limit && w.At(scan + last.Offset) == newBytes[scan]) --oldScore;
        }
        if (length == oldScore && scan != newSize) continue;

        int64_t forward = ForwardLength(w, last, scan);
        int64_t backward = BackwardLength(w, last, scan, position);
        SplitOverlap(w, last, scan, position, forward, backward);
        regions.push_back({last.Scan, last.Position, forward, (scan - backward) - (last.Scan + forward)});
        last.Scan = scan - backward;
        last.Position = position - backward;
        last.Offset = position - scan;
        // An alignment to the source reads no further than its end; one to
        // the target reads bytes behind the scan.
        last.Limit = last.Position < sourceSize ? sourceSize : sourceSize + newSize;
    }
    return regions;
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
