// The source's suffix index (libdivsufsort) and the output's hash table.
#include "builder/encoder/match_search.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int64_t SampleStep = 32;

uint64_t KeyAt(const uint8_t* bytes, int64_t available)
{
    uint64_t key = 0;
    for (int64_t i = 0; i < 8; ++i) key = (key << 8) | (i < available ? bytes[i] : 0);
    return key;
}

}  // namespace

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

namespace {

// How many equally long matches on each side are looked at, and up to
// which length: past it the copy's offset costs little beside its length,
// and comparing long matches would cost time.
constexpr int64_t NearCandidates = 32;
constexpr int64_t NearMaxLength = 4096;

// The range [low, high] of the suffix array that holds the target's place,
// narrowed first by its two-byte prefix, then over the samples inside it. A
// sample whose key is below the target's sorts before it (a zero-padded
// short suffix is then a proper prefix of the target, which also sorts
// before), one above after it; equal keys leave the rest to the full
// comparison.
void NarrowRange(const SuffixIndex& index, const uint8_t* target, int64_t targetSize, int64_t& low, int64_t& high)
{
    if (targetSize >= 2) {
        const int key = (target[0] << 8) | target[1];
        // With no suffix of these two bytes the best match is shorter than
        // two, and may lie anywhere.
        if (index.PrefixStart[key] < index.PrefixStart[key + 1]) {
            low = index.PrefixStart[key];
            high = index.PrefixStart[key + 1] - 1;
        }
    }
    if (targetSize < 8) return;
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

// Whether the source's suffix at holds the length bytes of target.
bool StartsWith(const uint8_t* source, int64_t sourceSize, int64_t at, const uint8_t* target, int64_t length)
{
    return sourceSize - at >= length && std::memcmp(source + at, target, static_cast<size_t>(length)) == 0;
}

// Equally long matches sit next to each other in the suffix array: of the
// nearest few around found, the one closest to where the current alignment
// points, whose copy offset is the shortest number.
int64_t NearestEqual(const SuffixIndex& index, const uint8_t* target, int64_t length, int64_t near, int64_t found)
{
    const auto& sa = index.Suffixes;
    const uint8_t* source = index.Source.data();
    const auto sourceSize = static_cast<int64_t>(index.Source.size());
    const auto distance = [&](int64_t k) { return std::abs(sa[k] - near); };
    int64_t best = found;
    for (int64_t k = found - 1, seen = 0; k >= 0 && seen < NearCandidates; --k, ++seen) {
        if (!StartsWith(source, sourceSize, sa[k], target, length)) break;
        if (distance(k) < distance(best)) best = k;
    }
    for (int64_t k = found + 1, seen = 0; k < sourceSize && seen < NearCandidates; ++k, ++seen) {
        if (!StartsWith(source, sourceSize, sa[k], target, length)) break;
        if (distance(k) < distance(best)) best = k;
    }
    return best;
}

}  // namespace

namespace {

uint32_t NearbyHash(const uint8_t* at)
{
    uint32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return (word * 0x9E3779B1u) >> (32 - NearbyHashBits);
}

}  // namespace

bool BuildNearbyIndex(std::span<const uint8_t> source, NearbyIndex& index)
{
    index.Source = source;
    const auto count = static_cast<int64_t>(source.size()) - 3;
    index.BucketStart.assign((size_t{1} << NearbyHashBits) + 1, 0);
    if (count <= 0) return true;
    try {
        index.Positions.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A counting sort: positions come out in order within their bucket.
    for (int64_t i = 0; i < count; ++i) ++index.BucketStart[NearbyHash(source.data() + i) + 1];
    for (size_t b = 1; b < index.BucketStart.size(); ++b) index.BucketStart[b] += index.BucketStart[b - 1];
    std::vector<uint32_t> next(index.BucketStart.begin(), index.BucketStart.end() - 1);
    for (int64_t i = 0; i < count; ++i)
        index.Positions[next[NearbyHash(source.data() + i)]++] = static_cast<int32_t>(i);
    return true;
}

int SearchNearby(const NearbyIndex& index, const uint8_t* target, int64_t targetSize, int64_t near,
                 std::span<const int64_t> lengths, NearbyMatch* found)
{
    if (targetSize < 4 || index.Positions.empty()) return 0;
    const uint32_t bucket = NearbyHash(target);
    const int32_t* first = index.Positions.data() + index.BucketStart[bucket];
    const int32_t* last = index.Positions.data() + index.BucketStart[bucket + 1];
    const int32_t* right = std::lower_bound(first, last, near);
    const int32_t* left = right;
    const auto sourceSize = static_cast<int64_t>(index.Source.size());
    size_t level = 0;  // lengths before it have their match
    int count = 0;
    for (int step = 0; step < NearbySteps && level < lengths.size() && (left > first || right < last); ++step) {
        // The nearer of the next occurrence on either side.
        const bool takeLeft = right == last || (left > first && near - left[-1] <= *right - near);
        const int64_t at = takeLeft ? *--left : *right++;
        const int64_t length = MatchLength(index.Source.data() + at, sourceSize - at, target, targetSize);
        if (length < lengths[level]) continue;
        found[count++] = {at, length};
        while (level < lengths.size() && length >= lengths[level]) ++level;
    }
    return count;
}

// The longest match of target in the source: its length, and its position
// (of several equally long ones, the nearest to near).
int64_t Search(const SuffixIndex& index, const uint8_t* target, int64_t targetSize, int64_t near, int64_t& position)
{
    const auto& sa = index.Suffixes;
    const uint8_t* source = index.Source.data();
    const auto sourceSize = static_cast<int64_t>(index.Source.size());
    int64_t low = 0;
    int64_t high = sourceSize - 1;
    NarrowRange(index, target, targetSize, low, high);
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
    if (length > 0 && length <= NearMaxLength) found = NearestEqual(index, target, length, near, found);
    position = sa[found];
    return length;
}

void StartOutputMatcher(OutputMatcher& matcher, std::span<const uint8_t> target)
{
    matcher = OutputMatcher{target, {}, 0};
    matcher.Latest.assign(size_t{1} << OutputHashBits, 0);
}

namespace {

uint32_t OutputHash(const uint8_t* at)
{
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return static_cast<uint32_t>((word * 0x9E3779B97F4A7C15ull) >> (64 - OutputHashBits));
}

// The length of the latest earlier match of the target at scan (0 if none
// of 8 bytes or more), and its target position.
}  // namespace

int64_t SearchOutput(OutputMatcher& matcher, int64_t scan, int64_t& position)
{
    const auto size = static_cast<int64_t>(matcher.Target.size());
    const uint8_t* bytes = matcher.Target.data();
    for (; matcher.Filled + matcher.Distance <= scan && matcher.Filled + 8 <= size; ++matcher.Filled) {
        int32_t& latest = matcher.Latest[OutputHash(bytes + matcher.Filled)];
        const size_t slot = static_cast<size_t>(matcher.Filled) & (matcher.Earlier.size() - 1);
        if (!matcher.Earlier.empty()) matcher.Earlier[slot] = latest;
        latest = static_cast<int32_t>(matcher.Filled + 1);
    }
    if (scan + 8 > size) return 0;
    const int64_t found = matcher.Latest[OutputHash(bytes + scan)] - 1;
    if (found < 0) return 0;
    position = found;
    const int64_t length = MatchLength(bytes + found, size - found, bytes + scan, size - scan);
    return scan - found < CopyPieceSize ? std::min(length, scan - found) : length;
}

int FindOutputCandidates(OutputMatcher& matcher, int64_t scan, int64_t* positions, int most)
{
    int64_t latest = 0;
    if (SearchOutput(matcher, scan, latest) == 0) return 0;
    // A position's link is kept until the one Earlier's size after it is filled.
    const auto reach = static_cast<int64_t>(matcher.Earlier.size());
    int count = 0;
    for (int64_t at = latest; at >= 0 && count < most;) {
        positions[count++] = at;
        if (at < matcher.Filled - reach) break;
        at = matcher.Earlier[static_cast<size_t>(at) & static_cast<size_t>(reach - 1)] - 1;
    }
    return count;
}
