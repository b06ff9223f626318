// Greedy exact matches stretched into aligned regions, as bsdiff scans.
#include "builder/encoder/region_scan.h"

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
    if (minOutputMatch > 0) StartOutputMatcher(matcher, target);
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
