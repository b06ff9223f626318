// Regions judged by their estimated cost; see region_pricing.h.
#include "builder/encoder/region_pricing.h"

#include <algorithm>
#include <cstdlib>

namespace {

// What a region's alignment reads for each target position: window bytes
// at the position plus Shift, up to (not including) target position End.
struct Alignment {
    const uint8_t* Window = nullptr;  // indexed by target position + Shift
    int64_t Shift = 0;
    int64_t End = 0;
};

Alignment AlignmentOf(const Region& region, std::span<const uint8_t> source, std::span<const uint8_t> target)
{
    const auto sourceSize = static_cast<int64_t>(source.size());
    if (region.Aligned <= 0) return {};
    if (region.Position < sourceSize) {
        const int64_t shift = region.Position - region.Scan;
        return {source.data(), shift, sourceSize - shift};
    }
    // Output bytes a copy piece or more behind: the whole target is readable.
    return {target.data(), region.Position - sourceSize - region.Scan, static_cast<int64_t>(target.size())};
}

// The cost of target [from, to) as added runs along the alignment, piece by
// piece as the emitter cuts and judges them: a piece with too few equal
// bytes goes literal.
double SpanBits(const Alignment& alignment, std::span<const uint8_t> target, int64_t from, int64_t to,
                const EncoderTuning& tuning)
{
    const RegionCosts& costs = tuning.Costs;
    const int64_t pieceSize = std::max<int64_t>(1, tuning.Params.RunPieceSize);
    double bits = 0;
    for (int64_t at = from; at < to;) {
        const int64_t end = std::min(to, at + pieceSize);
        int64_t equal = 0;
        if (alignment.Window != nullptr) {
            const int64_t last = std::min(end, alignment.End);
            for (int64_t i = at; i < last; ++i) equal += alignment.Window[i + alignment.Shift] == target[i];
        }
        const int64_t n = end - at;
        bits += equal * tuning.Emitter.LiteralRatio >= n && alignment.Window != nullptr
                    ? equal * costs.EqualBits + (n - equal) * costs.DifferentBits
                    : n * costs.LiteralBits;
        at = end;
    }
    return bits;
}

int NumberBytes(int64_t magnitude)
{
    magnitude = std::abs(magnitude);
    return magnitude < 0x100 ? 1 : magnitude < 0x10000 ? 2 : magnitude < 0x1000000 ? 3 : 4;
}

// A region's own commands: its copy (length and offset from where the one
// before ends) and its run.
double CommandBits(const Region& before, const Region& region, const RegionCosts& costs)
{
    const int64_t offset = region.Position - (before.Position + before.Aligned);
    return costs.NumberByteBits *
           (NumberBytes(offset) + NumberBytes(region.Aligned) + NumberBytes(region.Aligned + region.Extra));
}

bool SameAlignment(const Region& a, const Region& b, int64_t sourceSize)
{
    return a.Aligned > 0 && b.Aligned > 0 && a.Position - a.Scan == b.Position - b.Scan &&
           (a.Position < sourceSize) == (b.Position < sourceSize);
}

}  // namespace

std::vector<Region> PriceRegions(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                 const std::vector<Region>& regions, const EncoderTuning& tuning)
{
    std::vector<Region> kept;
    kept.reserve(regions.size());
    const auto sourceSize = static_cast<int64_t>(source.size());
    for (size_t i = 0; i < regions.size(); ++i) {
        const Region& region = regions[i];
        if (kept.empty() || region.Aligned <= 0) {
            kept.push_back(region);
            continue;
        }
        Region& last = kept.back();
        const int64_t from = region.Scan;
        const int64_t to = region.Scan + region.Aligned + region.Extra;
        if (SameAlignment(last, region, sourceSize)) {
            last.Aligned = region.Scan + region.Aligned - last.Scan;
            last.Extra = region.Extra;
            continue;
        }
        // Keeping the region also decides where the next one's offset counts
        // from, and whether it can join the alignment before.
        double own = CommandBits(last, region, tuning.Costs) +
                     SpanBits(AlignmentOf(region, source, target), target, from, to, tuning);
        if (i + 1 < regions.size() && regions[i + 1].Aligned > 0) {
            const Region& next = regions[i + 1];
            own += CommandBits(region, next, tuning.Costs) -
                   (SameAlignment(last, next, sourceSize) ? 0.0 : CommandBits(last, next, tuning.Costs));
        }
        // Dropped, its bytes go literal at the end of the region before,
        // unless the next region joins that one over them.
        const bool rejoins = i + 1 < regions.size() && SameAlignment(last, regions[i + 1], sourceSize);
        const double carried = rejoins ? SpanBits(AlignmentOf(last, source, target), target, from, to, tuning)
                                       : static_cast<double>(to - from) * tuning.Costs.LiteralBits;
        if (carried <= own) {
            last.Extra += region.Aligned + region.Extra;
        } else {
            kept.push_back(region);
        }
    }
    return kept;
}
