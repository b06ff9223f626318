// Writes delta streams in the layout the decoder reads; see stream_writer.h.
#include "builder/writing/stream_writer.h"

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

bool NumberFits(const CommandWriter& commands, int64_t value)
{
    const int64_t magnitude = value < 0 ? -value : value;
    return magnitude <= static_cast<int64_t>(MaxMagnitude(commands.SizeBound));
}

// For a value that NumberFits accepted.
void PutCheckedNumber(CommandWriter& commands, int64_t value, bool negativeZero = false)
{
    (void)PutNumber(commands.Streams, commands.SizeBound, static_cast<int32_t>(value), negativeZero);
}

}  // namespace

void StartCommands(CommandWriter& commands, int32_t sourceSize, int32_t expectedLength, const DecoderParams& params)
{
    commands = CommandWriter{};
    commands.Params = params;
    commands.SizeBound = SizeBoundFor(sourceSize, expectedLength, params.DecoderFlags);
}

bool CopyStartsGroup(const CommandWriter& commands)
{
    return commands.GroupLeft == 0;
}

int64_t RunBase(const CommandWriter& commands)
{
    return commands.PrevPos + commands.PrevLen + commands.ExtraLen;
}

bool CopyFits(const CommandWriter& commands, int64_t position, int64_t length, size_t extraCount)
{
    const int64_t offset = position - (commands.PrevPos + commands.PrevLen);
    if (length <= 0 || !NumberFits(commands, length) || !NumberFits(commands, offset)) return false;
    return CopyStartsGroup(commands) ? extraCount <= MaxExtraBytes : extraCount == static_cast<size_t>(commands.ExtraLen);
}

void WriteCopy(CommandWriter& commands, int64_t position, int64_t length, std::span<const uint8_t> extraStream)
{
    PutCheckedNumber(commands, length);
    PutCheckedNumber(commands, position - (commands.PrevPos + commands.PrevLen));
    if (CopyStartsGroup(commands)) {
        commands.Streams.Bytes[Stream::Numbers].push_back(static_cast<uint8_t>(extraStream.size()));
        commands.ExtraLen = static_cast<int32_t>(extraStream.size());
        commands.GroupLeft = commands.Params.GroupSize;
    }
    commands.GroupLeft -= 1;
    commands.PrevPos = position;
    commands.PrevLen = length;
    PutBytes(commands.Streams.Bytes[Stream::ExtraBytes], extraStream);
}

void WriteSkip(CommandWriter& commands, bool negativeZero)
{
    PutCheckedNumber(commands, 0, negativeZero);
    commands.GroupLeft -= 1;
}

bool RunFits(const CommandWriter& commands, int64_t length)
{
    return length > 0 && commands.Params.RunPieceSize != 0 && NumberFits(commands, -length);
}

void WriteRunLength(CommandWriter& commands, int64_t length)
{
    PutCheckedNumber(commands, -length);
}

void WriteRunPiece(CommandWriter& commands, std::span<const uint8_t> wanted, std::span<const uint8_t> window)
{
    ByteVector& runBytes = commands.Streams.Bytes[Stream::RunBytes];
    const bool literal = window.empty();
    if (literal) {
        runBytes.insert(runBytes.end(), wanted.begin(), wanted.end());
    } else {
        for (size_t i = 0; i < wanted.size(); ++i) runBytes.push_back(static_cast<uint8_t>(wanted[i] - window[i]));
    }
    PutBit(commands.Streams, Stream::HighBits, literal);
}

namespace {

// The bytes a window read of count bytes at position gives, when it lies
// wholly within the source or within the first written bytes of the output.
bool WindowBytes(const DeltaWriter& w, int64_t position, int64_t count, int64_t written,
                 std::span<const uint8_t>& bytes)
{
    const int64_t boundary = static_cast<int64_t>(w.Source.size());
    if (position < 0 || count < 0) return false;
    if (position < boundary) {
        if (position + count > boundary) return false;
        bytes = w.Source.subspan(static_cast<size_t>(position), static_cast<size_t>(count));
        return true;
    }
    const int64_t at = position - boundary;
    if (at + count > written) return false;
    bytes = std::span<const uint8_t>(w.Output).subspan(static_cast<size_t>(at), static_cast<size_t>(count));
    return true;
}

bool WindowBytes(const DeltaWriter& w, int64_t position, int64_t count, std::span<const uint8_t>& bytes)
{
    return WindowBytes(w, position, count, static_cast<int64_t>(w.Output.size()), bytes);
}

bool Refuse(DeltaWriter& w)
{
    w.Commands.Failed = true;
    return false;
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

// Appends the bytes a copy's pieces give (the output grows piece by piece,
// as the decoder's does, so a copy from the output can take what its own
// earlier pieces wrote); false, with the output as it was, where a read
// would fall outside.
bool AppendCopy(DeltaWriter& w, int64_t position, int64_t length)
{
    const size_t outputBefore = w.Output.size();
    for (int64_t done = 0; done < length; done += CopyPieceSize) {
        const int64_t piece = std::min<int64_t>(CopyPieceSize, length - done);
        if (!AppendWindowBytes(w, position + done, piece)) {
            w.Output.resize(outputBefore);
            return false;
        }
    }
    return true;
}

// The extra bytes as the stream holds them: as they are with LiteralExtra,
// otherwise as their difference from the window bytes after the copy.
bool ExtraStream(const DeltaWriter& w, int64_t windowAt, std::span<const uint8_t> extra, ByteVector& stream)
{
    stream.assign(extra.begin(), extra.end());
    if (extra.empty() || (w.Commands.Params.DecoderFlags & LiteralExtraFlag) != 0) return true;
    std::span<const uint8_t> window;
    if (!WindowBytes(w, windowAt, static_cast<int64_t>(extra.size()), window)) return false;
    for (size_t i = 0; i < extra.size(); ++i) stream[i] = static_cast<uint8_t>(extra[i] - window[i]);
    return true;
}

// Which pieces of a run of length bytes add to window bytes; false when
// mode wants a piece added that has none.
bool RunPieces(const DeltaWriter& w, int64_t length, RunMode mode, std::vector<bool>& added)
{
    const int64_t base = RunBase(w.Commands);
    const auto written = static_cast<int64_t>(w.Output.size());
    std::span<const uint8_t> window;
    for (int64_t sum = 0; sum < length;) {
        const int64_t piece = NextRunPiece(length - sum, w.Commands.Params.RunPieceSize);
        // The run's earlier pieces are written before this one is read.
        const bool readable = mode != RunMode::Literal && WindowBytes(w, base + sum, piece, written + sum, window);
        if (mode == RunMode::Added && !readable) return false;
        added.push_back(readable);
        sum += piece;
    }
    return true;
}

}  // namespace

void StartDelta(DeltaWriter& writer, std::span<const uint8_t> source, int32_t expectedLength,
                const DecoderParams& params)
{
    writer = DeltaWriter{};
    writer.Source = source;
    writer.ExpectedLength = expectedLength;
    StartCommands(writer.Commands, static_cast<int32_t>(source.size()), expectedLength, params);
}

bool CopyStartsGroup(const DeltaWriter& writer)
{
    return CopyStartsGroup(writer.Commands);
}

bool PutSkip(DeltaWriter& writer, bool negativeZero)
{
    if (writer.Commands.Failed) return false;
    WriteSkip(writer.Commands, negativeZero);
    return true;
}

bool PutCopy(DeltaWriter& writer, int64_t position, int32_t length, std::span<const uint8_t> extra)
{
    DeltaWriter& w = writer;
    if (w.Commands.Failed) return false;
    if (!CopyFits(w.Commands, position, length, extra.size())) return Refuse(w);
    const size_t outputBefore = w.Output.size();
    ByteVector extraStream;
    if (!AppendCopy(w, position, length) || !ExtraStream(w, position + length, extra, extraStream)) {
        w.Output.resize(outputBefore);
        return Refuse(w);
    }
    WriteCopy(w.Commands, position, length, extraStream);
    PutBytes(w.Output, extra);
    return true;
}

bool PutRun(DeltaWriter& writer, std::span<const uint8_t> bytes, RunMode mode)
{
    DeltaWriter& w = writer;
    if (w.Commands.Failed) return false;
    const auto length = static_cast<int64_t>(bytes.size());
    std::vector<bool> added;
    if (!RunFits(w.Commands, length) || !RunPieces(w, length, mode, added)) return Refuse(w);

    const int64_t base = RunBase(w.Commands);
    WriteRunLength(w.Commands, length);
    int64_t sum = 0;
    for (const bool add : added) {
        const int64_t piece = NextRunPiece(length - sum, w.Commands.Params.RunPieceSize);
        const auto wanted = bytes.subspan(static_cast<size_t>(sum), static_cast<size_t>(piece));
        std::span<const uint8_t> window;
        if (add) (void)WindowBytes(w, base + sum, piece, window);
        WriteRunPiece(w.Commands, wanted, window);
        PutBytes(w.Output, wanted);  // after the window was read: it may lie in the output
        sum += piece;
    }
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
    return VariantOf(writer.Source, writer.Commands.Params, writer.Commands.Streams.Bytes);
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
    const size_t most = MaxMagnitude(writer.Commands.SizeBound);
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
