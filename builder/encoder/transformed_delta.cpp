// The plain and the transformed deltas of a version pair; see
// transformed_delta.h.
#include "builder/encoder/transformed_delta.h"

#include <algorithm>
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
                       DeltaTries tries, const EncoderTuning& tuning, const EncodeProgress& progress,
                       SizedVariant& sized)
{
    // The old form is made after the matching, which holds an index of its
    // own; both forms are cut to their length (they grow by doubling).
    std::vector<uint8_t> oldEncoded;
    LabelledImage newEncoded;
    if (EncodeMatched(source, target, sets, newEncoded, tries == DeltaTries::All) != TransformResult::Done ||
        EncodeByRank(source, sets, oldEncoded) != TransformResult::Done)
        return false;
    newEncoded.Encoded.shrink_to_fit();
    oldEncoded.shrink_to_fit();
    const uint64_t bound = EncodedLengthBound(target.size(), LabelCountOf(oldEncoded));
    if (bound > INT32_MAX) return false;
    EncoderTuning between = tuning;
    between.Params.DecoderFlags |= ReferenceTransformFlag | ((sets & ExceptionFields) != 0 ? ReferenceExceptionsFlag : 0) |
                                   ((sets & HandlerTableFields) != 0 ? ReferenceHandlerTablesFlag : 0);
    between.Emitter.ExpectedLength = static_cast<int64_t>(bound);
    // The encoded target runs a little longer than the file: the display
    // counts the file's bytes.
    const auto shown = [&](std::string_view stage, int64_t done) {
        if (progress) progress(stage, std::min(done, static_cast<int64_t>(target.size())));
    };
    std::optional<SizedVariant> chosen;
    if (!AddDeltaCandidates(oldEncoded, newEncoded.Encoded, between, shown, chosen)) return false;
    sized = std::move(*chosen);
    VariantData& variant = sized.Variant;
    variant.Record.SourceCrc = Crc32Of(source);
    variant.Record.SourceSize = static_cast<int32_t>(source.size());
    return Rebuilds(source, target, variant);
}

// The handlers' tables beside the exception directory's fields where those
// add fields; the exception directory's where there are some; no fields.
std::vector<uint8_t> SetsToTry(std::span<const uint8_t> source)
{
    PeImage image;
    if (ReadPeImage(source, image) != PeVerdict::Transformable) return {};
    if (image.Exceptions.Size == 0) return {0};
    std::vector<uint8_t> sets;
    std::vector<ReferenceField> without;
    std::vector<ReferenceField> with;
    if (FindReferenceFields(source, image, ExceptionFields, without) &&
        FindReferenceFields(source, image, ExceptionFields | HandlerTableFields, with) && with.size() > without.size())
        sets.push_back(ExceptionFields | HandlerTableFields);
    sets.push_back(ExceptionFields);
    sets.push_back(0);
    return sets;
}

}  // namespace

// The transformed deltas first: they are the smaller on nearly every
// executable, and plain candidates whose quick size is far above them are
// then passed over without the payload's estimate.
bool EncodeBestDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, DeltaTries tries,
                     VariantData& variant, const EncoderTuning& tuning, const EncodeProgress& progress)
{
    std::optional<SizedVariant> best;
    bool told = false;  // the progress display follows one encoding
    if (tries != DeltaTries::Plain) {
        for (const uint8_t sets : SetsToTry(source)) {
            SizedVariant candidate;
            const bool made =
                EncodeTransformed(source, target, sets, tries, tuning, told ? EncodeProgress{} : progress, candidate);
            told = true;
            if (!made) continue;
            if (tries != DeltaTries::All) {
                variant = std::move(candidate.Variant);
                return true;
            }
            KeepSmaller(best, std::move(candidate));
        }
    }
    if (!AddDeltaCandidates(source, target, tuning, told ? EncodeProgress{} : progress, best)) return false;
    variant = std::move(best->Variant);
    return true;
}
