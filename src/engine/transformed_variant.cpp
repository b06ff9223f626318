// Decodes a variant of the reference transform; see transformed_variant.h.
#include "engine/transformed_variant.h"

#include <cstdint>
#include <vector>

#include "base/write_failure.h"
#include "pe/reference_transform.h"
#include "support/crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool WriteAll(FileHandle file, const Bytes& bytes)
{
    return bytes.empty() || WriteBytes(file, bytes.data(), static_cast<int32_t>(bytes.size()));
}

DecoderResult Failed(ResultCode code)
{
    return DecoderResult{code, 0, 0};
}

}  // namespace

DecoderResult DecodeTransformedVariant(const SourceVariant& variant, int32_t expectedLength,
                                       const TransformedFiles& files, DecoderIdle idle)
{
    Bytes source;
    Bytes encoded;
    if (!ReadWholeOpenFile(files.Source, source)) return Failed(ResultCode::DamagedPackage);
    const bool withExceptions = (variant.DecoderFlags & ReferenceExceptionsFlag) != 0;
    if (EncodeByRank(source, withExceptions, encoded) != TransformResult::Done) return Failed(ResultCode::DamagedPackage);
    source = Bytes();
    const uint64_t bound = EncodedLengthBound(static_cast<uint64_t>(expectedLength < 0 ? 0 : expectedLength),
                                              LabelCountOf(encoded));
    if (bound > INT32_MAX || encoded.size() > INT32_MAX) return Failed(ResultCode::DamagedPackage);

    if (!WriteAll(files.EncodedSource, encoded)) return Failed(WriteFailureCode());
    // The delta runs between the encoded forms: its boundary is the encoded
    // source's length.
    SourceVariant between = variant;
    between.SourceSize = static_cast<int32_t>(encoded.size());
    DecoderFiles decoderFiles;
    decoderFiles.Source = files.EncodedSource;
    decoderFiles.Output = files.EncodedOutput;
    SetPayloadStreams(decoderFiles, variant, files.Payload);
    const DecoderResult decoded = DeltaDecoder(between, static_cast<int32_t>(bound), decoderFiles, idle);
    if (decoded.Code != ResultCode::Ok) return decoded;

    Bytes version;
    if (!ReadWholeOpenFile(files.EncodedOutput, encoded)) return Failed(ResultCode::DamagedPackage);
    if (DecodeTransformed(encoded, version) != TransformResult::Done ||
        version.size() != static_cast<size_t>(expectedLength))
        return Failed(ResultCode::DamagedPackage);
    if (!WriteAll(files.Output, version)) return Failed(WriteFailureCode());
    return DecoderResult{ResultCode::Ok, Crc32Update(version.data(), static_cast<int32_t>(version.size()), CrcStart),
                         static_cast<int32_t>(version.size())};
}
