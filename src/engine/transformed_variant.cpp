// Decodes a variant of the reference transform; see transformed_variant.h.
#include "engine/transformed_variant.h"

#include <cstdint>
#include <vector>

#include "base/write_failure.h"
#include "pe/reference_transform.h"
#include "support/crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of an open file: a view of it where one can be made, else a
// copy read whole (a file past MaxViewLength, a system without views).
struct WholeFile {
    ScopedView View{FileView{}};
    Bytes Copy;
    std::span<const uint8_t> Content;
};

bool ReadWhole(FileHandle file, WholeFile& whole)
{
    whole.View.Reset(MapForReading(file));
    if (whole.View.Get().Bytes != nullptr) {
        whole.Content = {whole.View.Get().Bytes, static_cast<size_t>(whole.View.Get().Length)};
        return true;
    }
    if (!ReadWholeOpenFile(file, whole.Copy)) return false;
    whole.Content = whole.Copy;
    return true;
}

// Writes each piece to the file, counting what went and keeping the
// checksum; a failed write is kept for the result.
struct FileSink {
    FileHandle File = NoFile;
    uint64_t Written = 0;
    uint32_t Crc = CrcStart;
    bool Failed = false;
};

PieceSink SinkTo(FileSink& out)
{
    return [&out](std::span<const uint8_t> piece) {
        if (piece.empty()) return true;
        if (!WriteBytes(out.File, piece.data(), static_cast<int32_t>(piece.size()))) {
            out.Failed = true;
            return false;
        }
        out.Crc = Crc32Update(piece.data(), static_cast<int32_t>(piece.size()), out.Crc);
        out.Written += piece.size();
        return true;
    };
}

DecoderResult Failed(ResultCode code)
{
    return DecoderResult{code, 0, 0};
}

// The source's encoded form by rank into files.EncodedSource: its length
// and label count. A source that does not encode is a damaged package (the
// package accepted it).
ResultCode EncodeSource(const TransformedFiles& files, uint8_t sets, uint64_t& length, uint32_t& labels)
{
    WholeFile source;
    if (!ReadWhole(files.Source, source)) return ResultCode::DamagedPackage;
    FileSink out{files.EncodedSource};
    const PieceSink write = SinkTo(out);
    const TransformResult encoded = EncodeByRank(source.Content, sets, [&](std::span<const uint8_t> piece) {
        if (out.Written == 0) labels = LabelCountOf(piece);  // the header comes first
        return write(piece);
    });
    if (out.Failed) return WriteFailureCode();
    if (encoded != TransformResult::Done) return ResultCode::DamagedPackage;
    length = out.Written;
    return ResultCode::Ok;
}

}  // namespace

DecoderResult DecodeTransformedVariant(const SourceVariant& variant, int32_t expectedLength,
                                       const TransformedFiles& files, DecoderIdle idle)
{
    const uint8_t sets = ((variant.DecoderFlags & ReferenceExceptionsFlag) != 0 ? ExceptionFields : 0) |
                         ((variant.DecoderFlags & ReferenceHandlerTablesFlag) != 0 ? HandlerTableFields : 0);
    uint64_t encodedLength = 0;
    uint32_t labels = 0;
    const ResultCode encoded = EncodeSource(files, sets, encodedLength, labels);
    if (encoded != ResultCode::Ok) return Failed(encoded);
    const uint64_t bound = EncodedLengthBound(static_cast<uint64_t>(expectedLength < 0 ? 0 : expectedLength), labels);
    if (bound > INT32_MAX || encodedLength > INT32_MAX) return Failed(ResultCode::DamagedPackage);

    // The delta runs between the encoded forms: its boundary is the encoded
    // source's length.
    SourceVariant between = variant;
    between.SourceSize = static_cast<int32_t>(encodedLength);
    DecoderFiles decoderFiles;
    decoderFiles.Source = files.EncodedSource;
    decoderFiles.Output = files.EncodedOutput;
    SetPayloadStreams(decoderFiles, variant, files.Payload);
    const DecoderResult decoded = DeltaDecoder(between, static_cast<int32_t>(bound), decoderFiles, idle);
    if (decoded.Code != ResultCode::Ok) return decoded;

    WholeFile encodedOutput;
    if (!ReadWhole(files.EncodedOutput, encodedOutput)) return Failed(ResultCode::DamagedPackage);
    FileSink version{files.Output};
    const TransformResult result = DecodeTransformed(encodedOutput.Content, SinkTo(version));
    if (version.Failed) return Failed(WriteFailureCode());
    if (result != TransformResult::Done || version.Written != static_cast<uint64_t>(expectedLength))
        return Failed(ResultCode::DamagedPackage);
    return DecoderResult{ResultCode::Ok, version.Crc, static_cast<int32_t>(version.Written)};
}
