// The plain and the transformed deltas of a version pair; see
// transformed_delta.h.
#include "builder/encoder/transformed_delta.h"

#include <algorithm>
#include <vector>

#include "builder/encoder/reference_labels.h"
#include "engine/transformed_variant.h"
#include "package/entry_format.h"
#include "pe/reference_transform.h"

namespace {

bool Write(FileHandle file, std::span<const uint8_t> bytes)
{
    return bytes.empty() || WriteBytes(file, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Whether the applier's code rebuilds target from source with the variant,
// its streams laid out as in a payload.
bool Rebuilds(std::span<const uint8_t> source, std::span<const uint8_t> target, const VariantData& variant)
{
    std::vector<ScopedFile> files;
    for (int i = 0; i < 5; ++i) {
        files.emplace_back(CreateTempFile());
        if (!files.back()) return false;
    }
    SourceVariant record = variant.Record;
    record.StreamStart = 0;
    for (const ByteVector& stream : variant.Streams) {
        if (!Write(files[0].Get(), stream)) return false;
    }
    if (!Write(files[1].Get(), source) || SeekTo(files[1].Get(), 0) != 0) return false;
    const TransformedFiles transformed{files[1].Get(), files[2].Get(), files[0].Get(), files[3].Get(), files[4].Get()};
    const DecoderResult decoded =
        DecodeTransformedVariant(record, static_cast<int32_t>(target.size()), transformed, nullptr);
    return decoded.Code == ResultCode::Ok && decoded.OutputTotal == static_cast<int32_t>(target.size()) &&
           decoded.OutputCrc == Crc32Of(target);
}

// The delta between the encoded forms, its record naming the source as it
// is installed; false when the pair does not transform.
bool EncodeTransformed(std::span<const uint8_t> source, std::span<const uint8_t> target, bool withExceptions,
                       DeltaTries tries, const EncoderTuning& tuning, const EncodeProgress& progress,
                       VariantData& variant)
{
    // The old form is made after the matching, which holds an index of its
    // own; both forms are cut to their length (they grow by doubling).
    std::vector<uint8_t> oldEncoded;
    LabelledImage newEncoded;
    if (EncodeMatched(source, target, withExceptions, newEncoded, tries == DeltaTries::All) != TransformResult::Done ||
        EncodeByRank(source, withExceptions, oldEncoded) != TransformResult::Done)
        return false;
    newEncoded.Encoded.shrink_to_fit();
    oldEncoded.shrink_to_fit();
    const uint64_t bound = EncodedLengthBound(target.size(), LabelCountOf(oldEncoded));
    if (bound > INT32_MAX) return false;
    EncoderTuning between = tuning;
    between.Params.DecoderFlags |= ReferenceTransformFlag | (withExceptions ? ReferenceExceptionsFlag : 0);
    between.Emitter.ExpectedLength = static_cast<int64_t>(bound);
    // The encoded target runs a little longer than the file: the display
    // counts the file's bytes.
    const auto shown = [&](std::string_view stage, int64_t done) {
        if (progress) progress(stage, std::min(done, static_cast<int64_t>(target.size())));
    };
    if (!EncodeDelta(oldEncoded, newEncoded.Encoded, variant, between, shown)) return false;
    variant.Record.SourceCrc = Crc32Of(source);
    variant.Record.SourceSize = static_cast<int32_t>(source.size());
    return Rebuilds(source, target, variant);
}

}  // namespace

bool EncodeBestDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, DeltaTries tries,
                     VariantData& variant, const EncoderTuning& tuning, const EncodeProgress& progress)
{
    bool found = false;
    size_t best = 0;
    if (tries != DeltaTries::Plain) {
        // The exception directory's fields are tried where there are some.
        PeImage image;
        const bool hasExceptions = ReadPeImage(source, image) == PeVerdict::Transformable && image.Exceptions.Size != 0;
        for (const bool withExceptions : {true, false}) {
            if (withExceptions && !hasExceptions) continue;
            VariantData candidate;
            if (!EncodeTransformed(source, target, withExceptions, tries, tuning,
                                   found ? EncodeProgress{} : progress, candidate))
                continue;
            if (tries != DeltaTries::All) {
                variant = std::move(candidate);
                return true;
            }
            const size_t size = EstimatedSize(candidate);
            if (!found || size < best) {
                best = size;
                variant = std::move(candidate);
            }
            found = true;
        }
    }
    VariantData plain;
    if (!EncodeDelta(source, target, plain, tuning, found ? EncodeProgress{} : progress)) return false;
    if (!found || EstimatedSize(plain) < best) variant = std::move(plain);
    return true;
}
