// Writes folder records, folder sections, entry records and delta streams
// in the byte layout the applier reads.
#include "builder/record_writer.h"

#include <algorithm>

#include "engine/registry_changes.h"
#include "package/entry_reader.h"
#include "support/crc32.h"

namespace {

// Serializes package records and builds the delta streams that patched-file entries carry.
// Multi-byte fields go out low byte first, and a record that cannot be written whole leaves the
// buffer at its old length. A delta begins with StartDelta, grows through PutCopy, PutSkip and
// PutRun, and ends in FinishDelta; the two encoders at the end follow that order. DeltaWriter
// carries the position, group state and output rebuilt so far, since later pieces may read that
// output. Stream 0 holds number bytes and extra lengths, 1 and 2 hold bits, 3 run bytes and 4
// extra bytes.
constexpr int32_t CopyPieceSize = 1024;  // the decoder copies in pieces this long

bool FitsInt32(size_t size)
{
    return size <= static_cast<size_t>(INT32_MAX);
}

void PutWindow(ByteVector& out, const ExcludedWindow& window)
{
    PutU32(out, static_cast<uint32_t>(window.Start));
    PutU32(out, static_cast<uint32_t>(window.Length));
}

// Runs writer on a copy of out and keeps the result only when it succeeded.
template <typename Writer>
bool AppendAll(ByteVector& out, Writer&& writer)
{
    // Only the length is saved, as writer appends straight to out. Cutting back to it undoes
    // everything only while writer adds at the end and leaves earlier bytes alone.
    const size_t size = out.size();
    if (writer()) return true;
    out.resize(size);
    return false;
}

}  // namespace

void PutU8(ByteVector& out, uint8_t value)
{
    out.push_back(value);
}

void PutU16(ByteVector& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(ByteVector& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBytes(ByteVector& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The length goes in one byte, hence the limit of 255. The test precedes the first append, so a
// refusal adds nothing; an empty string becomes a single zero byte.
bool PutShortString(ByteVector& out, std::string_view text)
{
    if (text.size() > 255) return false;
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return true;
}

bool WriteFolderRecord(ByteVector& out, const FolderRecordFields& record)
{
    return AppendAll(out, [&] {
        PutU8(out, record.Kind);
        PutU8(out, record.Flags);
        // Other kinds end here, as a record of just two bytes; the root key and the two names
        // follow only for a registry value.
        if (record.Kind != static_cast<uint8_t>(FolderKind::RegistryValue)) return true;
        PutU32(out, record.RootKey);
        return PutShortString(out, record.SubKey) && PutShortString(out, record.ValueName);
    });
}

bool WriteSectionStart(ByteVector& out, std::string_view backupFolderName)
{
    return PutShortString(out, backupFolderName);
}

// Writes just the fixed-size part of a variant. The source name before it and the optional window
// after it are left to WritePatchedFile.
void WriteVariantRecord(ByteVector& out, const SourceVariant& record)
{
    PutU32(out, record.SourceCrc);
    PutU32(out, static_cast<uint32_t>(record.SourceSize));
    for (const int32_t length : record.StreamLength) PutU32(out, static_cast<uint32_t>(length));
    PutU16(out, record.GroupSize);
    PutU8(out, record.DecoderFlags);
    PutU8(out, record.RunPieceSize);
}

// Writes the new file's fields and then each variant as name, record, optional window and stream
// bytes. One refused name or oversized stream drops the whole entry, including variants already
// written.
bool WritePatchedFile(ByteVector& out, const PatchedFileFields& entry)
{
    if (entry.Variants.size() > UINT16_MAX) return false;
    return AppendAll(out, [&] {
        PutU8(out, static_cast<uint8_t>(EntryKind::PatchedFile));
        PutU32(out, entry.NewCrc);
        PutU32(out, static_cast<uint32_t>(entry.NewSize));
        PutU32(out, entry.NewTime);
        PutU16(out, entry.Reserved);
        PutU16(out, static_cast<uint16_t>(entry.Variants.size()));
        PutU8(out, entry.EntryFlags);
        PutU8(out, entry.Reserved2);
        // The entry's flag decides for the new file and all its variants alike, so a variant's
        // window is written or left out regardless of its own contents.
        const bool hasWindows = (entry.EntryFlags & HasWindowsFlag) != 0;
        if (hasWindows) PutWindow(out, entry.Window);
        if (!PutShortString(out, entry.Name)) return false;

        for (const VariantData& variant : entry.Variants) {
            if (!PutShortString(out, variant.Record.SourceName)) return false;
            // The lengths are taken from the streams themselves on a copy of the record, so stale
            // values in StreamLength cannot put the reader out of step with the bytes that follow.
            SourceVariant record = variant.Record;
            for (int i = 0; i < StreamCount; ++i) {
                if (!FitsInt32(variant.Streams[i].size())) return false;
                record.StreamLength[i] = static_cast<int32_t>(variant.Streams[i].size());
            }
            WriteVariantRecord(out, record);
            if (hasWindows) PutWindow(out, record.Window);
            for (const ByteVector& stream : variant.Streams) PutBytes(out, stream);
        }
        return true;
    });
}

bool WriteAddedFile(ByteVector& out, std::string_view name, std::span<const uint8_t> content, uint32_t addedTime,
                    uint16_t reserved)
{
    if (!FitsInt32(content.size())) return false;
    return AppendAll(out, [&] {
        PutU8(out, static_cast<uint8_t>(EntryKind::AddedFile));
        if (!PutShortString(out, name)) return false;
        PutU32(out, static_cast<uint32_t>(content.size()));
        PutU32(out, addedTime);
        PutU16(out, reserved);
        PutBytes(out, content);
        return true;
    });
}

bool WriteRemovedFile(ByteVector& out, std::string_view name)
{
    return AppendAll(out, [&] {
        PutU8(out, static_cast<uint8_t>(EntryKind::RemovedFile));
        return PutShortString(out, name);
    });
}

bool WriteRegistryBlock(ByteVector& out, std::span<const uint8_t> body)
{
    // This is the one way to fail and it comes before the first append, so no rollback is needed
    // here.
    if (!FitsInt32(body.size())) return false;
    PutU8(out, static_cast<uint8_t>(EntryKind::RegistryBlock));
    PutU32(out, static_cast<uint32_t>(body.size()));
    PutBytes(out, body);
    return true;
}

void WriteEndOfSection(ByteVector& out)
{
    PutU8(out, static_cast<uint8_t>(EntryKind::EndOfSection));
}

bool WriteRegistryHeader(ByteVector& out, const RegistryHeaderFields& header)
{
    return AppendAll(out, [&] {
        PutU32(out, header.RootKey);
        if (!PutShortString(out, header.SubKey) || !PutShortString(out, header.ValueName)) return false;
        PutU32(out, header.Unused);
        PutU8(out, header.Unused2);
        return true;
    });
}

void WriteRegistryEnd(ByteVector& out)
{
    WriteRegistryCode(out, static_cast<uint8_t>(RegistryCommandCode::End));
}

bool WriteOpenKeyCommand(ByteVector& out, uint32_t rootKey, std::string_view subKey)
{
    return AppendAll(out, [&] {
        WriteRegistryCode(out, static_cast<uint8_t>(RegistryCommandCode::OpenKey));
        PutU32(out, rootKey);
        return PutShortString(out, subKey);
    });
}

bool WriteSetValueCommand(ByteVector& out, std::string_view valueName, uint32_t type, std::span<const uint8_t> data)
{
    if (!FitsInt32(data.size())) return false;
    return AppendAll(out, [&] {
        WriteRegistryCode(out, static_cast<uint8_t>(RegistryCommandCode::SetValue));
        if (!PutShortString(out, valueName)) return false;
        PutU32(out, type);
        PutU32(out, static_cast<uint32_t>(data.size()));
        PutBytes(out, data);
        return true;
    });
}

void WriteRegistryCode(ByteVector& out, uint8_t code)
{
    PutU8(out, code);
}

// Computes the CRC of the bytes with the window cut out, as if the parts before and after it were
// joined. A window of length 0 excludes nothing.
uint32_t Crc32Of(std::span<const uint8_t> bytes, ExcludedWindow window)
{
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (window.Length == 0) return Crc32Update(bytes.data(), static_cast<int32_t>(size), CrcStart);
    // Both ends are clamped to the data, and the sum is made in 64 bits so that it cannot
    // overflow. For 100 bytes and a window at 90 of length 20, start is 90 and end 100, so only
    // the first 90 bytes count.
    const int64_t start = std::clamp<int64_t>(window.Start, 0, size);
    const int64_t end = std::clamp<int64_t>(static_cast<int64_t>(window.Start) + window.Length, start, size);
    const uint32_t before = Crc32Update(bytes.data(), static_cast<int32_t>(start), CrcStart);
    return Crc32Update(bytes.data() + end, static_cast<int32_t>(size - end), before);
}

// ---- Numbers and commands -------------------------------------------------

int64_t SizeBoundFor(int32_t sourceSize, int32_t outputLength, uint8_t decoderFlags)
{
    // The bound fixes how many bytes and flag bits a number can take, so writer and decoder must
    // arrive at the same one. With a source of 200 and an output of 100 it is 200, or 300 when
    // copies may span the output.
    if ((decoderFlags & SpansOutputFlag) != 0) return static_cast<int64_t>(sourceSize) + outputLength;
    return std::max(sourceSize, outputLength);
}

// Rounds the bound up to what its byte width can hold: a bound of 300 allows magnitudes to 65535.
// PutNumber uses the same thresholds to decide which flags exist.
uint32_t MaxMagnitude(int64_t sizeBound)
{
    if (sizeBound <= 255) return 0xFF;
    if (sizeBound <= 65535) return 0xFFFF;
    if (sizeBound <= 16777215) return 0xFFFFFF;
    return 0x7FFFFFFF;  // magnitudes stay below 2^31
}

// Fills each byte from its lowest bit, so 1, 0, 1 gives 0x05. Every stream has its own count, and
// a count of 8 means the next bit needs a new byte.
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
    // Zero can carry a set sign bit, which makes it a second, distinct code; negativeZero asks for
    // it.
    const bool negative = value < 0 || (value == 0 && negativeZero);
    // Negating as unsigned keeps the lowest int32 value defined; its magnitude of 2^31 is then
    // refused by the limit below, before any stream is touched.
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (magnitude > MaxMagnitude(sizeBound)) return false;

    ByteVector& numbers = streams.Bytes[0];
    numbers.push_back(static_cast<uint8_t>(magnitude));
    // A flag is written only if the bound allows that byte and the byte before it was present.
    // With a bound of 1000, -300 (0x12C) puts 0x2C and 0x01 in stream 0 and the bits 1 (second
    // byte) and 1 (sign) in stream 2; stream 1 gets nothing.
    if (sizeBound > 255) {
        const bool second = magnitude > 0xFF;
        PutBit(streams, 2, second);
        if (second) {
            numbers.push_back(static_cast<uint8_t>(magnitude >> 8));
            if (sizeBound > 65535) {
                const bool third = magnitude > 0xFFFF;
                PutBit(streams, 1, third);
                if (third) {
                    numbers.push_back(static_cast<uint8_t>(magnitude >> 16));
                    if (sizeBound > 16777215) {
                        const bool fourth = magnitude > 0xFFFFFF;
                        PutBit(streams, 1, fourth);
                        if (fourth) numbers.push_back(static_cast<uint8_t>(magnitude >> 24));
                    }
                }
            }
        }
    }
    PutBit(streams, 2, negative);
    return true;
}

namespace {

// The bytes a window read of count bytes at position gives, when it lies
// wholly within the file of its first position; otherwise false.
bool WindowBytes(const DeltaWriter& w, int64_t position, int64_t count, std::span<const uint8_t>& bytes)
{
    // Positions run through the source and on into the output: with a 100-byte source, position
    // 130 is output byte 30. A read that crosses from one to the other is refused, as is one
    // beyond the output written so far.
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

// The failure is sticky: every later PutSkip, PutCopy or PutRun on this writer returns false until
// StartDelta resets it.
bool Refuse(DeltaWriter& w)
{
    w.Failed = true;
    return false;
}

// Must pass before PutCheckedNumber, which narrows to 32 bits and discards PutNumber's result.
// Taking 64 bits lets differences of positions be tested without overflow.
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

// Clears whatever an earlier delta left in the writer. The source is held as a span, not copied,
// so its bytes must outlive the writer.
void StartDelta(DeltaWriter& writer, std::span<const uint8_t> source, int32_t expectedLength,
                const DecoderParams& params)
{
    writer = DeltaWriter{};
    writer.Source = source;
    writer.ExpectedLength = expectedLength;
    writer.Params = params;
    writer.SizeBound = SizeBoundFor(static_cast<int32_t>(source.size()), expectedLength, params.DecoderFlags);
}

// A copy that starts a group also fixes the extra length for the group's other copies, so a caller
// can ask here whether it is free to choose one.
bool CopyStartsGroup(const DeltaWriter& writer)
{
    return writer.GroupLeft == 0;
}

// Writes a zero where a copy has its positive length and a run its negative one. It uses up one
// place in the group but leaves the previous position and the output as they are.
bool PutSkip(DeltaWriter& writer, bool negativeZero)
{
    if (writer.Failed) return false;
    PutCheckedNumber(writer, 0, negativeZero);
    writer.GroupLeft -= 1;
    return true;
}

// Copies length window bytes and then appends extra, coding the position relative to the end of
// the previous copy: after a copy at 100 of length 20, one at 130 has offset 10. All checks and
// the trial output come before the first stream write, so a refused copy leaves the streams
// unchanged.
bool PutCopy(DeltaWriter& writer, int64_t position, int32_t length, std::span<const uint8_t> extra)
{
    DeltaWriter& w = writer;
    if (w.Failed) return false;
    const int64_t offset = position - (w.PrevPos + w.PrevLen);
    if (length <= 0 || !NumberFits(w, length) || !NumberFits(w, offset)) return Refuse(w);
    const bool startsGroup = CopyStartsGroup(w);
    // The first copy of a group may choose any length that fits its one byte; the others write
    // none and must match the group's.
    if (startsGroup ? extra.size() > 255 : extra.size() != static_cast<size_t>(w.ExtraLen)) return Refuse(w);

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
    // Without the literal flag, extra bytes are stored as differences from the window bytes right
    // after the copy, modulo 256. This read follows the copy's own output, which it may need.
    if (!extra.empty() && (w.Params.DecoderFlags & LiteralExtraFlag) == 0) {
        std::span<const uint8_t> window;
        if (!WindowBytes(w, position + length, static_cast<int64_t>(extra.size()), window)) {
            w.Output.resize(outputBefore);
            return Refuse(w);
        }
        for (size_t i = 0; i < extra.size(); ++i) extraStream[i] = static_cast<uint8_t>(extra[i] - window[i]);
    }

    // The order on stream 0 is length, offset and then, for a group's first copy, the extra
    // length.
    PutCheckedNumber(w, length);
    PutCheckedNumber(w, offset);
    if (startsGroup) {
        w.Streams.Bytes[0].push_back(static_cast<uint8_t>(extra.size()));
        w.ExtraLen = static_cast<int32_t>(extra.size());
        w.GroupLeft = w.Params.GroupSize;
    }
    w.GroupLeft -= 1;
    w.PrevPos = position;
    w.PrevLen = length;
    PutBytes(w.Streams.Bytes[4], extraStream);
    PutBytes(w.Output, extra);
    return true;
}

// Appends bytes that no copy supplies, in pieces that are either literal or differences from the
// window. Added demands a window for every piece, Literal uses none, and any other mode falls back
// to literal for just those pieces whose window cannot be read.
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
    // Differences are taken from where the previous copy and its extra bytes ended. The run itself
    // does not move that position or use up a place in the group.
    const int64_t base = w.PrevPos + w.PrevLen + w.ExtraLen;
    ByteVector runBytes;
    std::vector<bool> literalBits;
    for (int64_t sum = 0; sum < length;) {
        const int64_t rest = length - sum;
        // The last piece absorbs a short remainder instead of leaving it on its own: with a piece
        // size of 8, 20 bytes split into 8 and 12. A run shorter than one piece is a single piece.
        const bool last = pieceSize <= rest && rest < 2 * pieceSize;
        const int64_t piece = last ? rest : std::min(pieceSize, rest);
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
        if (last) break;
        sum += pieceSize;
    }

    // The negative sign marks a run. The number goes before the piece bits because its own
    // high-byte flags may also land in stream 1, one bit per piece coming after them, set for
    // literal.
    PutCheckedNumber(w, -length);
    PutBytes(w.Streams.Bytes[3], runBytes);
    for (const bool literal : literalBits) PutBit(w.Streams, 1, literal);
    return true;
}

// Packs the streams with the parameters and the source's CRC and size. It does not look at Failed,
// so call it only once every Put has succeeded; SourceName is not filled in here.
VariantData FinishDelta(const DeltaWriter& writer)
{
    VariantData variant;
    SourceVariant& record = variant.Record;
    record.SourceCrc = Crc32Of(writer.Source);
    record.SourceSize = static_cast<int32_t>(writer.Source.size());
    record.GroupSize = writer.Params.GroupSize;
    record.DecoderFlags = writer.Params.DecoderFlags;
    record.RunPieceSize = writer.Params.RunPieceSize;
    variant.Streams = writer.Streams.Bytes;
    for (int i = 0; i < StreamCount; ++i) record.StreamLength[i] = static_cast<int32_t>(variant.Streams[i].size());
    return variant;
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
    // An empty input skips the loop and succeeds with nothing written, whereas PutRun would refuse
    // a run of length 0.
    for (size_t done = 0; done < bytes.size();) {
        const size_t n = std::min(most, bytes.size() - done);
        if (!PutRun(writer, bytes.subspan(done, n), RunMode::Literal)) return false;
        done += n;
    }
    return true;
}

}  // namespace

// Encodes the target without reading any source content into it; the source still sets the number
// bound and the recorded CRC. A piece size of 0 fails for any target that is not empty.
bool EncodeAllLiteral(std::span<const uint8_t> source, std::span<const uint8_t> target, const DecoderParams& params,
                      VariantData& variant)
{
    DeltaWriter writer;
    if (!StartEncoding(writer, source, target, params) || !PutLiteral(writer, target)) return false;
    variant = FinishDelta(writer);
    return true;
}

// Copies the common start and end and writes what lies between as literal. From ABCDE to ABXDE it
// copies 2 bytes at 0, writes X, then copies 2 bytes at 3 with offset 1. The variant is assigned
// only on success.
bool EncodePrefixSuffix(std::span<const uint8_t> source, std::span<const uint8_t> target,
                        const DecoderParams& params, VariantData& variant)
{
    DeltaWriter writer;
    if (!StartEncoding(writer, source, target, params)) return false;
    const size_t shorter = std::min(source.size(), target.size());
    size_t prefix = 0;
    while (prefix < shorter && source[prefix] == target[prefix]) ++prefix;
    size_t suffix = 0;
    // Counting the prefix against the shorter file keeps the two matches from overlapping: from
    // AAA to AAAA the prefix takes 3, the suffix stays 0 and one A is literal.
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
