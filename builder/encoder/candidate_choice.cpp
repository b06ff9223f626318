// The smaller of two encodings by their payload; see candidate_choice.h.
#include "builder/encoder/candidate_choice.h"

#include <lzma.h>

#include <vector>

#include "builder/encoder/deflate_backends.h"
#include "builder/writing/lzma_feed.h"

namespace {

// The estimate's settings: a third of the payload's time, and the same
// order as the payload's compressor on every pair tried. liblzma's fast
// mode (presets 0 to 3), or a shallower search, ranked encodings of versions
// far apart wrongly by 5 %.
constexpr uint32_t EstimatePreset = 4;
constexpr uint32_t EstimateDictionary = 1u << 20;
// Quick sizes further apart than this rank alike by LZMA. Deflate prices
// encodings of different kinds differently: the cost-judged regions' quick
// size was 5 to 10 % further above their LZMA size than that of the regions
// as scanned (7za, esbuild).
constexpr double QuickMargin = 1.15;

// Feeds one part; LZMA_FINISH ends the stream. The output is counted into
// total and dropped.
bool CountPart(lzma_stream& stream, std::span<const uint8_t> part, lzma_action action, size_t& total)
{
    return FeedLzma(stream, part, action, [&](const uint8_t*, size_t size) { total += size; });
}

// Streams of more than SampleAbove bytes are counted by samples: Slices
// evenly spread pieces of each stream, one Share-th of it in all (a
// quarter of the time, the same choices on every pair of the benchmark).
// Both candidates of a comparison encode the same file, so their samples
// hold the commands of about the same parts of it.
constexpr size_t SampleAbove = 2u << 20;
constexpr size_t Slices = 16;
constexpr size_t Share = 4;

std::vector<std::span<const uint8_t>> PartsOf(const VariantData& variant)
{
    size_t total = 0;
    for (const ByteVector& stream : variant.Streams) total += stream.size();
    std::vector<std::span<const uint8_t>> parts;
    for (const ByteVector& stream : variant.Streams) {
        const std::span<const uint8_t> whole(stream);
        if (total <= SampleAbove || whole.size() < Slices * Share) {
            parts.push_back(whole);
            continue;
        }
        const size_t slice = whole.size() / (Slices * Share);
        for (size_t i = 0; i < Slices; ++i) parts.push_back(whole.subspan(i * whole.size() / Slices, slice));
    }
    return parts;
}

}  // namespace

size_t LzmaCompressedSize(std::span<const std::span<const uint8_t>> parts, uint32_t preset, bool extreme,
                          uint32_t largestDictionary)
{
    size_t size = 0;
    for (const std::span<const uint8_t> part : parts) size += part.size();
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, preset | (extreme ? LZMA_PRESET_EXTREME : 0))) return 0;
    // As the payload's: no larger than the data.
    options.dict_size = LzmaDictionaryFor(size, largestDictionary);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return 0;
    size_t total = 0;
    bool ok = true;
    // An empty part would be a call that cannot progress, which liblzma refuses.
    for (size_t i = 0; ok && i < parts.size(); ++i)
        ok = parts[i].empty() || CountPart(stream, parts[i], LZMA_RUN, total);
    ok = ok && CountPart(stream, {}, LZMA_FINISH, total);
    lzma_end(&stream);
    return ok ? total : 0;
}

SizedVariant Sized(VariantData&& variant)
{
    std::vector<uint8_t> joined;
    for (const ByteVector& stream : variant.Streams) joined.insert(joined.end(), stream.begin(), stream.end());
    SizedVariant sized{std::move(variant), QuickDeflatedSize(joined), 0};
    return sized;
}

size_t LzmaSizeOf(SizedVariant& candidate)
{
    if (candidate.Lzma == 0) {
        const std::vector<std::span<const uint8_t>> parts = PartsOf(candidate.Variant);
        size_t total = 0;
        size_t sampled = 0;
        for (const ByteVector& stream : candidate.Variant.Streams) total += stream.size();
        for (const std::span<const uint8_t> part : parts) sampled += part.size();
        // Samples count for the whole, so that a candidate counted whole
        // (just below SampleAbove) compares with one counted by samples.
        const size_t size = LzmaCompressedSize(parts, EstimatePreset, false, EstimateDictionary);
        candidate.Lzma = sampled == 0 ? size : static_cast<size_t>(static_cast<double>(size) * total / sampled);
        // A failed count leaves the quick size to judge by.
        if (size == 0) candidate.Lzma = candidate.Quick;
    }
    return candidate.Lzma;
}

void KeepSmaller(std::optional<SizedVariant>& best, SizedVariant&& candidate)
{
    if (!best) {
        best = std::move(candidate);
        return;
    }
    const auto quickBest = static_cast<double>(best->Quick);
    const auto quickCandidate = static_cast<double>(candidate.Quick);
    if (quickCandidate > quickBest * QuickMargin) return;
    if (quickBest > quickCandidate * QuickMargin || LzmaSizeOf(candidate) < LzmaSizeOf(*best))
        best = std::move(candidate);
}

void KeepQuickSmaller(std::optional<SizedVariant>& best, SizedVariant&& candidate)
{
    if (!best || candidate.Quick < best->Quick) best = std::move(candidate);
}
