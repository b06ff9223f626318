// Block by block, the cheapest path through the target.
#include "builder/encoder/priced_parse.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// About what a number costs once compressed: its magnitude bytes, the flag
// of each byte it may have beyond the first, and its sign.
double NumberBits(int64_t magnitude, int allowed)
{
    const int bytes = magnitude < 0x100 ? 1 : magnitude < 0x10000 ? 2 : magnitude < 0x1000000 ? 3 : 4;
    return 8.0 * std::min(bytes, allowed) + allowed;
}

}  // namespace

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
    if (useOutput) StartOutputMatcher(matcher, target);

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
