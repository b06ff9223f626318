// Writes delta streams in the layout the decoder reads; see stream_writer.h.
#include "builder/stream_writer.h"

#include <algorithm>
#include <utility>

void PutBit(StreamWriter& streams, int stream, bool bit)
{
    ByteVector& bytes = streams.Bytes[stream];
    int& used = streams.BitsUsed[stream];
    if (used == 8) {
        bytes.push_back(0);
        used = 0;
    }
    if (bit) bytes.back() = static_cast<uint8_t>(bytes.back() | (1u << used));
    ++used;
}

// Order of consumption: stream 0 takes the magnitude bytes; stream 2 the
// second-byte flag (when the bound allows one) and then the sign; stream 1
// the third- and fourth-byte flags (when the bound allows them).
bool PutNumber(StreamWriter& streams, int64_t sizeBound, int32_t value, bool negativeZero)
{
    const bool negative = value < 0 || (value == 0 && negativeZero);
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (magnitude > MaxMagnitude(sizeBound)) return false;

    ByteVector& numbers = streams.Bytes[Stream::Numbers];
    const int allowed = NumberBytesAllowed(sizeBound);
    numbers.push_back(static_cast<uint8_t>(magnitude));
    // Each further byte the bound allows has its flag; the flags stop at the
    // first byte the magnitude does not need.
    for (int byte = 1; byte < allowed; ++byte) {
        const bool more = (magnitude >> (8 * byte)) != 0;
        PutBit(streams, byte == 1 ? Stream::LowBits : Stream::HighBits, more);
        if (!more) break;
        numbers.push_back(static_cast<uint8_t>(magnitude >> (8 * byte)));
    }
    PutBit(streams, Stream::LowBits, negative);
    return true;
}

namespace {

// The bytes a window read of count bytes at position gives, when it lies
// wholly within the file of its first position; otherwise false.
bool WindowBytes(const DeltaWriter& w, int64_t position, int64_t count, std::span<const uint8_t>& bytes)
{
    const int64_t boundary = static_cast<int64_t>(w.Source.size());
    if (position < 0 || count < 0) return false;
    if (position < boundary) {
        if (position + count > boundary) return false;
        bytes = w.Source.subspan(static_cast<size_t>(position), static_cast<size_t>(count));
        return true;
    }
    const int64_t at = position - boundary;
    if (at + count > static_cast<int64_t>(w.Output.size())) return false;
    bytes = std::span<const uint8_t>(w.Output).subspan(static_cast<size_t>(at), static_cast<size_t>(count));
    return true;
}

bool Refuse(DeltaWriter& w)
{
    w.Failed = true;
    return false;
}

bool NumberFits(const DeltaWriter& w, int64_t value)
{
    const int64_t magnitude = value < 0 ? -value : value;
    return magnitude <= static_cast<int64_t>(MaxMagnitude(w.SizeBound));
}

// For a value that NumberFits accepted.
void PutCheckedNumber(DeltaWriter& w, int64_t value, bool negativeZero = false)
{
    (void)PutNumber(w.Streams, w.SizeBound, static_cast<int32_t>(value), negativeZero);
}

// Appends the window bytes at position to the output, as one decoder piece.
bool AppendWindowBytes(DeltaWriter& w, int64_t position, int64_t count)
{
    std::span<const uint8_t> bytes;
    if (!WindowBytes(w, position, count, bytes)) return false;
    // Copied first: the bytes may lie in the output, which may move as it grows.
    const ByteVector piece(bytes.begin(), bytes.end());
    PutBytes(w.Output, piece);
    return true;
}

}  // namespace

void StartDelta(DeltaWriter& writer, std::span<const uint8_t> source, int32_t expectedLength,
                const DecoderParams& params)
{
    writer = DeltaWriter{};
    writer.Source = source;
    writer.ExpectedLength = expectedLength;
    writer.Params = params;
    writer.SizeBound = SizeBoundFor(static_cast<int32_t>(source.size()), expectedLength, params.DecoderFlags);
}

bool CopyStartsGroup(const DeltaWriter& writer)
{
    return writer.GroupLeft == 0;
}

bool PutSkip(DeltaWriter& writer, bool negativeZero)
{
    if (writer.Failed) return false;
    PutCheckedNumber(writer, 0, negativeZero);
    writer.GroupLeft -= 1;
    return true;
}

bool PutCopy(DeltaWriter& writer, int64_t position, int32_t length, std::span<const uint8_t> extra)
{
    DeltaWriter& w = writer;
    if (w.Failed) return false;
    const int64_t offset = position - (w.PrevPos + w.PrevLen);
    if (length <= 0 || !NumberFits(w, length) || !NumberFits(w, offset)) return Refuse(w);
    const bool startsGroup = CopyStartsGroup(w);
    if (startsGroup ? extra.size() > MaxExtraBytes : extra.size() != static_cast<size_t>(w.ExtraLen)) return Refuse(w);

    // The output grows piece by piece, as the decoder's does, so a copy from
    // the output can take what its own earlier pieces wrote.
    const size_t outputBefore = w.Output.size();
    for (int64_t done = 0; done < length; done += CopyPieceSize) {
        const int64_t piece = std::min<int64_t>(CopyPieceSize, length - done);
        if (!AppendWindowBytes(w, position + done, piece)) {
            w.Output.resize(outputBefore);
            return Refuse(w);
        }
    }
    ByteVector extraStream(extra.begin(), extra.end());
    if (!extra.empty() && (w.Params.DecoderFlags & LiteralExtraFlag) == 0) {
        std::span<const uint8_t> window;
        if (!WindowBytes(w, position + length, static_cast<int64_t>(extra.size()), window)) {
            w.Output.resize(outputBefore);
            return Refuse(w);
        }
        for (size_t i = 0; i < extra.size(); ++i) extraStream[i] = static_cast<uint8_t>(extra[i] - window[i]);
    }

    PutCheckedNumber(w, length);
    PutCheckedNumber(w, offset);
    if (startsGroup) {
        w.Streams.Bytes[Stream::Numbers].push_back(static_cast<uint8_t>(extra.size()));
        w.ExtraLen = static_cast<int32_t>(extra.size());
        w.GroupLeft = w.Params.GroupSize;
    }
    w.GroupLeft -= 1;
    w.PrevPos = position;
    w.PrevLen = length;
    PutBytes(w.Streams.Bytes[Stream::ExtraBytes], extraStream);
    PutBytes(w.Output, extra);
    return true;
}

bool PutRun(DeltaWriter& writer, std::span<const uint8_t> bytes, RunMode mode)
{
    DeltaWriter& w = writer;
    if (w.Failed) return false;
    const int64_t length = static_cast<int64_t>(bytes.size());
    const int64_t pieceSize = w.Params.RunPieceSize;
    if (length == 0 || pieceSize == 0 || !NumberFits(w, -length)) return Refuse(w);

    // Pieces are worked out against the output as it grows; nothing goes
    // into the streams until the whole run is known to be possible.
    const size_t outputBefore = w.Output.size();
    const int64_t base = w.PrevPos + w.PrevLen + w.ExtraLen;
    ByteVector runBytes;
    std::vector<bool> literalBits;
    for (int64_t sum = 0; sum < length;) {
        const int64_t piece = NextRunPiece(length - sum, pieceSize);
        const auto wanted = bytes.subspan(static_cast<size_t>(sum), static_cast<size_t>(piece));
        std::span<const uint8_t> window;
        const bool added = mode != RunMode::Literal && WindowBytes(w, base + sum, piece, window);
        if (mode == RunMode::Added && !added) {
            w.Output.resize(outputBefore);
            return Refuse(w);
        }
        for (int64_t i = 0; i < piece; ++i) {
            runBytes.push_back(added ? static_cast<uint8_t>(wanted[i] - window[i]) : wanted[i]);
        }
        literalBits.push_back(!added);
        PutBytes(w.Output, wanted);  // after the window was read: it may lie in the output
        sum += piece;
    }

    PutCheckedNumber(w, -length);
    PutBytes(w.Streams.Bytes[Stream::RunBytes], runBytes);
    for (const bool literal : literalBits) PutBit(w.Streams, Stream::HighBits, literal);
    return true;
}

VariantData VariantOf(std::span<const uint8_t> source, const DecoderParams& params, StreamSet streams)
{
    VariantData variant;
    SourceVariant& record = variant.Record;
    record.SourceCrc = Crc32Of(source);
    record.SourceSize = static_cast<int32_t>(source.size());
    record.GroupSize = params.GroupSize;
    record.DecoderFlags = params.DecoderFlags;
    record.RunPieceSize = params.RunPieceSize;
    variant.Streams = std::move(streams);
    for (int i = 0; i < StreamCount; ++i) record.StreamLength[i] = static_cast<int32_t>(variant.Streams[i].size());
    return variant;
}

VariantData FinishDelta(const DeltaWriter& writer)
{
    return VariantOf(writer.Source, writer.Params, writer.Streams.Bytes);
}

namespace {

bool StartEncoding(DeltaWriter& writer, std::span<const uint8_t> source, std::span<const uint8_t> target,
                   const DecoderParams& params)
{
    // Sizes are signed 32-bit in the format; with SpansOutput their sum
    // must not overflow either.
    if (!FitsInt32(source.size()) || !FitsInt32(target.size())) return false;
    StartDelta(writer, source, static_cast<int32_t>(target.size()), params);
    return true;
}

// Literal runs, each as long as a number can say.
bool PutLiteral(DeltaWriter& writer, std::span<const uint8_t> bytes)
{
    const size_t most = MaxMagnitude(writer.SizeBound);
    for (size_t done = 0; done < bytes.size();) {
        const size_t n = std::min(most, bytes.size() - done);
        if (!PutRun(writer, bytes.subspan(done, n), RunMode::Literal)) return false;
        done += n;
    }
    return true;
}

}  // namespace

bool EncodeAllLiteral(std::span<const uint8_t> source, std::span<const uint8_t> target, const DecoderParams& params,
                      VariantData& variant)
{
    DeltaWriter writer;
    if (!StartEncoding(writer, source, target, params) || !PutLiteral(writer, target)) return false;
    variant = FinishDelta(writer);
    return true;
}

bool EncodePrefixSuffix(std::span<const uint8_t> source, std::span<const uint8_t> target,
                        const DecoderParams& params, VariantData& variant)
{
    DeltaWriter writer;
    if (!StartEncoding(writer, source, target, params)) return false;
    const size_t shorter = std::min(source.size(), target.size());
    size_t prefix = 0;
    while (prefix < shorter && source[prefix] == target[prefix]) ++prefix;
    size_t suffix = 0;
    while (prefix + suffix < shorter &&
           source[source.size() - 1 - suffix] == target[target.size() - 1 - suffix]) {
        ++suffix;
    }
    // Extra lengths stay 0, so every copy fits whichever group it falls in.
    if (prefix > 0 && !PutCopy(writer, 0, static_cast<int32_t>(prefix))) return false;
    if (!PutLiteral(writer, target.subspan(prefix, target.size() - prefix - suffix))) return false;
    if (suffix > 0 &&
        !PutCopy(writer, static_cast<int64_t>(source.size() - suffix), static_cast<int32_t>(suffix))) {
        return false;
    }
    variant = FinishDelta(writer);
    return true;
}
