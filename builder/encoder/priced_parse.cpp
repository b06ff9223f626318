// Block by block, the cheapest path through the target.
#include "builder/encoder/priced_parse.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// About what a number costs once compressed: its magnitude bytes, the flag
// of each byte it may have beyond the first, and its sign.
double NumberBits(int64_t magnitude, int allowed)
{
    const int bytes = magnitude < 0x100 ? 1 : magnitude < 0x10000 ? 2 : magnitude < 0x1000000 ? 3 : 4;
    return 8.0 * std::min(bytes, allowed) + allowed;
}

// 24 bytes of state per target byte of a block; a copy does not reach over a
// block's end (the next block carries its alignment on).
constexpr int64_t Block = 1 << 18;
// Copies of up to this many bytes are also tried shorter, so that the next
// step may start earlier; longer ones only whole.
constexpr int64_t ShortLengths = 32;
constexpr int64_t TextShortLengths = 128;  // text: where one copy ends decides the next one's offset
// A match this long covers the positions inside it: a copy starting there
// costs no less and is not looked for.
constexpr int64_t Long = 64;
// Text copies. New code is pieced together from short stretches found all
// over the source and from the lines just written before it, and each copy
// pays for its offset from the end of the last one: of the source's matches
// at least this long, the one nearest to the alignment is tried too...
constexpr int64_t NearbyLengths[] = {4, 6, 8, 12, 16};
// ... and repeats of the output this near (the line before), up to this
// many of them, latest first: from one of them the next copy from the same
// earlier line costs a short offset.
constexpr int64_t NearOutputDistance = 16;
constexpr int OutputCandidates = 64;
constexpr size_t OutputReach = size_t{1} << 22;

// What stays the same over the whole target.
struct PricedInput {
    const SuffixIndex& Index;
    const EncoderTuning& Tuning;
    const uint8_t* T;
    int64_t N;
    const uint8_t* S;
    int64_t SourceSize;
    int NumberBytes;
    double RunStart;
    bool UseOutput;
    bool TextCopies;
    int64_t ShortLengths;
    NearbyIndex Nearby;
    OutputMatcher Matcher;
};

struct Diagonal {
    int64_t Shift = INT64_MIN;  // window position less target position
    int64_t End = 0;            // target position where the match along it ends
};

// The cheapest path to each position of one block, and what the search
// remembers inside it.
struct BlockPaths {
    int64_t B0 = 0;
    int64_t B1 = 0;
    std::vector<double> Cost;
    std::vector<int32_t> From;       // where the cheapest step to here starts
    std::vector<int32_t> CopyFrom;   // its window position; -1 for a run byte
    std::vector<int32_t> LastEnd;    // the window position after the path's last copy
    std::vector<int32_t> RunLength;  // bytes since that copy
    std::array<Diagonal, 4> Diagonals{};
    size_t NextDiagonal = 0;
    int64_t CoveredUntil = 0;
    double CoverCost = 0;  // paths cheaper than the covering one are still followed
};

// The path's state at one position of the block.
struct PathAt {
    int64_t K;  // in the block
    int64_t I;  // in the target
    double C;
    int64_t E;
    int64_t R;
};

void StartBlock(BlockPaths& p, int64_t b0, int64_t b1, int64_t carriedEnd, int64_t carriedRun)
{
    const int64_t m = b1 - b0;
    p.B0 = b0;
    p.B1 = b1;
    p.Cost.assign(m + 1, 1e300);
    p.From.assign(m + 1, -1);
    p.CopyFrom.assign(m + 1, -1);
    p.LastEnd.assign(m + 1, 0);
    p.RunLength.assign(m + 1, 0);
    p.Cost[0] = 0;
    p.LastEnd[0] = static_cast<int32_t>(carriedEnd);
    p.RunLength[0] = static_cast<int32_t>(carriedRun);
    p.Diagonals = {};
    p.NextDiagonal = 0;
    p.CoveredUntil = 0;
    p.CoverCost = 0;
}

// A run reads from the end of the last copy on, in the source or in output
// a copy piece or more behind.
void RelaxRun(const PricedInput& in, BlockPaths& p, const PathAt& at)
{
    const int64_t aligned = at.E + at.R;
    const bool equal = aligned < in.SourceSize ? in.S[aligned] == in.T[at.I]
                                               : aligned - in.SourceSize + CopyPieceSize <= at.I &&
                                                     in.T[aligned - in.SourceSize] == in.T[at.I];
    const double next = at.C + (equal ? in.Tuning.PricedZeroBits : in.Tuning.PricedByteBits) +
                        (at.R == 0 ? in.RunStart : 0);
    const int64_t k = at.K;
    if (next < p.Cost[k + 1]) {
        p.Cost[k + 1] = next;
        p.From[k + 1] = static_cast<int32_t>(k);
        p.CopyFrom[k + 1] = -1;
        p.LastEnd[k + 1] = static_cast<int32_t>(at.E);
        p.RunLength[k + 1] = static_cast<int32_t>(at.R + 1);
    }
}

void RelaxCopy(const PricedInput& in, BlockPaths& p, const PathAt& at, int64_t q, int64_t length)
{
    length = std::min(length, p.B1 - at.I);
    if (length < in.Tuning.PricedMinCopy) return;
    const double base = at.C + NumberBits(q >= at.E ? q - at.E : at.E - q, in.NumberBytes);
    const auto put = [&](int64_t len) {
        const double next = base + NumberBits(len, in.NumberBytes);
        const int64_t to = at.K + len;
        if (next < p.Cost[to]) {
            p.Cost[to] = next;
            p.From[to] = static_cast<int32_t>(at.K);
            p.CopyFrom[to] = static_cast<int32_t>(q);
            p.LastEnd[to] = static_cast<int32_t>(q + len);
            p.RunLength[to] = 0;
        }
    };
    for (int64_t len = in.Tuning.PricedMinCopy; len <= std::min(length, in.ShortLengths); ++len) put(len);
    if (length > in.ShortLengths) put(length);
}

void Cover(BlockPaths& p, const PathAt& at, int64_t length)
{
    if (length >= Long && at.I + length > p.CoveredUntil) {
        p.CoveredUntil = at.I + length;
        p.CoverCost = at.C;
    }
}

int64_t MatchFrom(const PricedInput& in, const BlockPaths& p, int64_t i, int64_t q)
{
    if (q < in.SourceSize) return MatchLength(in.S + q, in.SourceSize - q, in.T + i, p.B1 - i);
    // Output nearer than a copy piece: no longer than its distance, so
    // that each piece reads only written bytes.
    const int64_t back = i - (q - in.SourceSize);
    if (!in.UseOutput || back < in.Matcher.Distance) return 0;
    const int64_t length = MatchLength(in.T + (q - in.SourceSize), in.N - (q - in.SourceSize), in.T + i, p.B1 - i);
    return back < CopyPieceSize ? std::min(length, back) : length;
}

// Along a diagonal a match found before still holds: no position is
// compared twice while an alignment carries on.
int64_t MatchAt(const PricedInput& in, BlockPaths& p, int64_t i, int64_t q)
{
    if (q < 0) return 0;
    for (const Diagonal& d : p.Diagonals)
        if (d.Shift == q - i && d.End > i) return d.End - i;
    const int64_t length = MatchFrom(in, p, i, q);
    p.Diagonals[p.NextDiagonal] = {q - i, i + length};
    p.NextDiagonal = (p.NextDiagonal + 1) % p.Diagonals.size();
    return length;
}

// Text: the nearest of the source's matches of each prefix length that the
// longest match reaches, and the output's recent repeats.
void RelaxTextCopies(PricedInput& in, BlockPaths& p, const PathAt& at, int64_t longest, int64_t longestAt)
{
    const int64_t i = at.I;
    size_t lengths = 0;
    while (lengths < std::size(NearbyLengths) && NearbyLengths[lengths] <= longest) ++lengths;
    NearbyMatch nearby[std::size(NearbyLengths)];
    const std::span<const int64_t> wanted(NearbyLengths, lengths);
    const int count = SearchNearby(in.Nearby, in.T + i, p.B1 - i, at.E + at.R, wanted, nearby);
    for (int c = 0; c < count; ++c)
        if (nearby[c].Position != longestAt) RelaxCopy(in, p, at, nearby[c].Position, nearby[c].Length);
    if (!in.UseOutput) return;
    int64_t found[OutputCandidates];
    const int repeats = FindOutputCandidates(in.Matcher, i, found, OutputCandidates);
    for (int c = 0; c < repeats; ++c) {
        const int64_t q = in.SourceSize + found[c];
        const int64_t length = MatchFrom(in, p, i, q);
        if (length < in.Tuning.MinOutputMatch) continue;
        RelaxCopy(in, p, at, q, length);
        Cover(p, at, length);
    }
}

// The copies tried from one position: the alignment carried on and resumed,
// the source's longest match and the output's latest repeat (for text more,
// see RelaxTextCopies).
void RelaxCopies(PricedInput& in, BlockPaths& p, const PathAt& at)
{
    const int64_t i = at.I;
    const int64_t alignedLength = MatchAt(in, p, i, at.E + at.R);
    RelaxCopy(in, p, at, at.E + at.R, alignedLength);
    Cover(p, at, alignedLength);
    if (at.R > 0) RelaxCopy(in, p, at, at.E, MatchAt(in, p, i, at.E));
    if (alignedLength >= in.Tuning.PricedSkipSearch) return;
    int64_t q = 0;
    const int64_t length = in.SourceSize > 0 ? Search(in.Index, in.T + i, in.N - i, at.E + at.R, q) : 0;
    RelaxCopy(in, p, at, q, length);
    Cover(p, at, length);
    if (in.TextCopies) {
        RelaxTextCopies(in, p, at, length, q);
        return;
    }
    if (!in.UseOutput) return;
    int64_t earlier = 0;
    const int64_t repeat = SearchOutput(in.Matcher, i, earlier);
    if (repeat >= in.Tuning.MinOutputMatch && repeat > length) {
        RelaxCopy(in, p, at, in.SourceSize + earlier, repeat);
        Cover(p, at, std::min(repeat, p.B1 - i));
    }
}

// The block's cheapest path, back from its end, joined to the steps; run
// bytes next to run bytes make one step.
void AppendBlockSteps(const BlockPaths& p, std::vector<Step>& steps)
{
    std::vector<Step> block;
    for (int64_t k = p.B1 - p.B0; k > 0; k = p.From[k])
        block.push_back({p.CopyFrom[k], static_cast<int32_t>(k - p.From[k])});
    for (auto it = block.rbegin(); it != block.rend(); ++it) {
        if (it->Position < 0 && !steps.empty() && steps.back().Position < 0)
            steps.back().Length += it->Length;
        else
            steps.push_back(*it);
    }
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
                                  int numberBytes, bool textCopies)
{
    const auto n = static_cast<int64_t>(target.size());
    const auto sourceSize = static_cast<int64_t>(index.Source.size());
    PricedInput in{.Index = index,
                   .Tuning = tuning,
                   .T = target.data(),
                   .N = n,
                   .S = index.Source.data(),
                   .SourceSize = sourceSize,
                   .NumberBytes = numberBytes,
                   .RunStart = NumberBits(16, numberBytes) + 1,
                   .UseOutput = tuning.MinOutputMatch > 0 && sourceSize + n <= INT32_MAX,
                   .TextCopies = textCopies,
                   .ShortLengths = textCopies ? TextShortLengths : ShortLengths,
                   .Matcher = OutputMatcher{target, {}, 0}};
    if (in.UseOutput) StartOutputMatcher(in.Matcher, target);
    if (textCopies && !BuildNearbyIndex(index.Source, in.Nearby)) in.TextCopies = false;
    if (in.UseOutput && in.TextCopies) {
        in.Matcher.Distance = NearOutputDistance;
        in.Matcher.Earlier.assign(OutputReach, 0);
    }

    std::vector<Step> steps;
    int64_t carriedEnd = 0;  // the path's state where a block begins
    int64_t carriedRun = 0;
    BlockPaths p;
    for (int64_t b0 = 0; b0 < n; b0 += Block) {
        StartBlock(p, b0, std::min(n, b0 + Block), carriedEnd, carriedRun);
        const int64_t m = p.B1 - b0;
        for (int64_t k = 0; k < m; ++k) {
            const PathAt at{k, b0 + k, p.Cost[k], p.LastEnd[k], p.RunLength[k]};
            RelaxRun(in, p, at);
            if (at.I + in.ShortLengths < p.CoveredUntil && at.C >= p.CoverCost) continue;
            RelaxCopies(in, p, at);
        }
        AppendBlockSteps(p, steps);
        carriedEnd = p.LastEnd[m];
        carriedRun = p.RunLength[m];
    }
    steps.shrink_to_fit();  // held while the scans run and the streams are made
    return steps;
}
