// The plain and the transformed deltas of a version pair; see
// transformed_delta.h.
#include "builder/encoder/transformed_delta.h"

#include <optional>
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
bool EncodeTransformed(std::span<const uint8_t> source, std::span<const uint8_t> target, uint8_t sets,
                       const EncoderTuning& tuning, const EncodeProgress& progress, SizedVariant& sized)
{
    std::vector<uint8_t> oldEncoded;
    LabelledImage newEncoded;
    if (EncodeByRank(source, sets, oldEncoded) != TransformResult::Done ||
        EncodeMatched(source, target, sets, newEncoded) != TransformResult::Done)
        return false;
    const uint64_t bound = EncodedLengthBound(target.size(), LabelCountOf(oldEncoded));
    if (bound > INT32_MAX) return false;
    EncoderTuning between = tuning;
    between.Params.DecoderFlags |= ReferenceTransformFlag | ((sets & ExceptionFields) != 0 ? ReferenceExceptionsFlag : 0) |
                                   ((sets & HandlerTableFields) != 0 ? ReferenceHandlerTablesFlag : 0);
    between.Emitter.ExpectedLength = static_cast<int64_t>(bound);
    std::optional<SizedVariant> chosen;
    if (!AddDeltaCandidates(oldEncoded, newEncoded.Encoded, between, progress, chosen)) return false;
    sized = std::move(*chosen);
    VariantData& variant = sized.Variant;
    variant.Record.SourceCrc = Crc32Of(source);
    variant.Record.SourceSize = static_cast<int32_t>(source.size());
    return Rebuilds(source, target, variant);
}

// No fields; the exception directory's where there are some; and the
// handlers' tables beside them where those add fields.
std::vector<uint8_t> SetsToTry(std::span<const uint8_t> source)
{
    std::vector<uint8_t> sets{0};
    PeImage image;
    if (ReadPeImage(source, image) != PeVerdict::Transformable || image.Exceptions.Size == 0) return sets;
    sets.push_back(ExceptionFields);
    std::vector<ReferenceField> without;
    std::vector<ReferenceField> with;
    if (FindReferenceFields(source, image, ExceptionFields, without) &&
        FindReferenceFields(source, image, ExceptionFields | HandlerTableFields, with) && with.size() > without.size())
        sets.push_back(ExceptionFields | HandlerTableFields);
    return sets;
}

}  // namespace

// The transformed deltas first: they are the smaller on nearly every
// executable, and plain candidates whose quick size is far above them are
// then passed over without the payload's estimate.
bool EncodeBestDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, bool transform,
                     VariantData& variant, const EncoderTuning& tuning, const EncodeProgress& progress)
{
    std::optional<SizedVariant> best;
    bool told = false;  // the progress display follows one encoding
    if (transform) {
        for (const uint8_t sets : SetsToTry(source)) {
            SizedVariant candidate;
            if (EncodeTransformed(source, target, sets, tuning, told ? EncodeProgress{} : progress, candidate))
                KeepSmaller(best, std::move(candidate));
            told = true;
        }
    }
    if (!AddDeltaCandidates(source, target, tuning, told ? EncodeProgress{} : progress, best)) return false;
    variant = std::move(best->Variant);
    return true;
}
