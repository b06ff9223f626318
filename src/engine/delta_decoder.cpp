// The delta decoder: turns a source file and the five delta streams of one
// source variant into the next file version, command by command. The
// streams' rules are in package/delta_format.h.
#include "engine/delta_decoder.h"

#include <cstring>

#include "base/write_failure.h"
#include "package/delta_format.h"
#include "package/entry_format.h"
#include "support/crc32.h"

namespace {

// Under Wine every file call is a system call and often a server round
// trip: the streams, the source and the output each go through memory of
// their own, so that calls come per buffer or page, not per command.
constexpr int32_t StreamBufferSize = 8 * 1024;
// The source through a view of the whole file: copies jump all over a text
// file (a folder upgrade read 330,000 pages of 4 KB through the cache below,
// about half its time under Wine). Files without a view go through a cache
// of small pages, so that a miss costs no more than a page; a miss right
// after the last one reads several pages at once, for the aligned stretches
// of binary files.
constexpr int32_t SourcePageSize = 4 * 1024;
constexpr int SourcePageCount = 16;
constexpr int SourceReadAhead = 8;
// The output keeps its newest bytes: copies from the output that look back
// less than this need no file call at all (on the typescript folder, 256 KB
// leaves 35,000 reads from the file where 64 KB left 66,000).
constexpr int32_t OutputRingSize = 256 * 1024;
constexpr int32_t CopyBufferSize = CopyPieceSize;
// Holds a run piece, or the extra bytes of a copy.
constexpr int32_t PieceBufferSize = 513;
static_assert(MaxRunPiece <= PieceBufferSize && MaxExtraBytes <= PieceBufferSize);
static_assert(CopyBufferSize <= OutputRingSize && SourceReadAhead <= SourcePageCount);

// One stream read front to back through a fixed buffer: a system read costs
// the same for one byte as for a kilobyte, so bytes are taken from here.
// Streams may share a file; each keeps its own place in it.
struct StreamReader {
    FileHandle File = NoFile;
    int32_t Position = 0;  // where the next refill reads
    int32_t Left = 0;      // bytes of the stream not yet read
    int32_t Next = 0;
    int32_t Filled = 0;
    bool Ended = false;  // a read failed or met the end; nothing more comes
    unsigned char Buffer[StreamBufferSize];
};

// The bit reader of stream 1 or 2: bits of a byte from the least significant up.
struct BitReader {
    StreamReader* Stream = nullptr;
    unsigned char Current = 0;
    int Index = 0;
};

// Outcome of a window read: a short read (the end of the source, of the
// output written so far) means damaged streams; a failed call means the disk.
enum class WindowRead { Ok, Short, Failed };

struct DecoderState {
    const DecoderFiles* Files = nullptr;
    DecoderIdle Idle = nullptr;
    StreamReader Streams[StreamCount];
    BitReader Bits1;
    BitReader Bits2;

    // Positions are kept in 64 bits: sums of stream values must not wrap
    // into a valid-looking position.
    int64_t Boundary = 0;
    bool AddExtra = true;
    int32_t NumbersLeft = 0;
    int64_t PrevPos = 0;
    int64_t PrevLen = 0;
    int32_t ExtraLen = 0;
    int64_t GroupLeft = 0;
    int32_t GroupSize = 0;
    int32_t RunPieceSize = 0;
    int NumberBytes = 1;  // magnitude bytes a number may have

    uint32_t OutputCrc = CrcStart;
    int32_t OutputTotal = 0;
    int32_t ExpectedLength = 0;  // a correct stream never writes more
    // Set when a stream ran out in the middle of a number or a bit: the
    // decode then ends with result 1 rather than write guessed bytes.
    bool StreamShort = false;

    const FileView* SourceView = nullptr;  // Bytes null: no view
    // Page SourcePage[i] of the source, SourceFilled[i] bytes of it, is in
    // SourcePages[i]; -1: none. Page p lives in slot p % SourcePageCount.
    int64_t SourcePage[SourcePageCount];
    int32_t SourceFilled[SourcePageCount];
    int64_t LastPageRead = -2;

    // Output byte n is at OutputRing[n % OutputRingSize] while n is among
    // the last OutputRingSize written; the file has the first OutputFlushed.
    int32_t OutputFlushed = 0;
    int64_t OutputPosition = 0;  // where the output file stands, -1 when unknown
    // Older output comes from a view of the file, made again when a read
    // reaches past the length last tried: at most once for each ring's worth
    // of output. Bytes null: read the file.
    ScopedView* OutputView = nullptr;
    int32_t OutputViewTried = 0;

    unsigned char CopyBuffer[CopyBufferSize];
    unsigned char DataBuffer[PieceBufferSize];
    unsigned char WindowBuffer[PieceBufferSize];
    unsigned char SourcePages[SourcePageCount][SourcePageSize];
    unsigned char OutputRing[OutputRingSize];
};

bool Refill(StreamReader& stream)
{
    int32_t got = 0;
    const int32_t want = stream.Left < StreamBufferSize ? stream.Left : StreamBufferSize;
    if (stream.Ended || want == 0 || !ReadAt(stream.File, stream.Position, stream.Buffer, want, got) || got <= 0) {
        stream.Ended = true;
        return false;
    }
    stream.Position += got;
    stream.Left -= got;
    stream.Next = 0;
    stream.Filled = got;
    return true;
}

// Takes up to count bytes; returns how many the stream still had.
int32_t TakeBytes(StreamReader& stream, unsigned char* out, int32_t count)
{
    int32_t done = 0;
    while (done < count) {
        if (stream.Next == stream.Filled && !Refill(stream)) break;
        int32_t n = stream.Filled - stream.Next;
        if (n > count - done) n = count - done;
        std::memcpy(out + done, stream.Buffer + stream.Next, static_cast<size_t>(n));
        stream.Next += n;
        done += n;
    }
    return done;
}

// The numbers and bits come a byte at a time: without the copy call that
// TakeBytes makes (1.3 million calls on a 9 MB text file).
bool TakeByte(StreamReader& stream, unsigned char& out)
{
    if (stream.Next == stream.Filled && !Refill(stream)) return false;
    out = stream.Buffer[stream.Next++];
    return true;
}

// A read past the stream's end marks the decode as damaged; no guessed bit
// may decide what is written.
int ReadBit(DecoderState& s, BitReader& bits)
{
    if (bits.Index == 0) {
        unsigned char byte = 0;
        if (TakeByte(*bits.Stream, byte))
            bits.Current = byte;
        else
            s.StreamShort = true;
    }
    const int bit = (bits.Current >> bits.Index) & 1;
    bits.Index = (bits.Index + 1) % 8;
    return bit;
}

// A missing number byte marks the decode as damaged; see ReadBit.
uint32_t ReadNumberByte(DecoderState& s)
{
    unsigned char byte = 0;
    if (!TakeByte(s.Streams[Stream::Numbers], byte)) s.StreamShort = true;
    s.NumbersLeft -= 1;
    return byte;
}

// Width flags are consulted only where the size bound allows a wider
// number; the sign bit follows all width bits of the number.
int32_t ReadNumber(DecoderState& s)
{
    uint32_t magnitude = ReadNumberByte(s);
    if (s.NumberBytes >= 2 && ReadBit(s, s.Bits2) == 1) {
        magnitude |= ReadNumberByte(s) << 8;
        if (s.NumberBytes >= 3 && ReadBit(s, s.Bits1) == 1) {
            magnitude |= ReadNumberByte(s) << 16;
            if (s.NumberBytes >= 4 && ReadBit(s, s.Bits1) == 1) magnitude |= ReadNumberByte(s) << 24;
        }
    }
    // Two's complement, as the format's numbers are.
    return static_cast<int32_t>(ReadBit(s, s.Bits2) == 1 ? 0u - magnitude : magnitude);
}

// Hands every output byte that the file does not have yet to it. A failed
// write drops them: the decode fails with 38 either way.
bool FlushOutput(DecoderState& s)
{
    const FileHandle file = s.Files->Output;
    while (s.OutputFlushed < s.OutputTotal) {
        const int32_t start = s.OutputFlushed % OutputRingSize;
        int32_t n = s.OutputTotal - s.OutputFlushed;
        if (n > OutputRingSize - start) n = OutputRingSize - start;
        const bool placed = s.OutputPosition == s.OutputFlushed || SeekTo(file, s.OutputFlushed) == s.OutputFlushed;
        if (!placed || !WriteBytes(file, s.OutputRing + start, n)) {
            s.OutputFlushed = s.OutputTotal;
            s.OutputPosition = -1;
            return false;
        }
        s.OutputFlushed += n;
        s.OutputPosition = s.OutputFlushed;
    }
    return true;
}

// Reads source pages from `page` on into their slots: one page, or, when the
// source is being read front to back, as many as fit before the slots wrap.
bool LoadSourcePages(DecoderState& s, int64_t page)
{
    const int slot = static_cast<int>(page % SourcePageCount);
    int pages = 1;
    if (page == s.LastPageRead + 1) {
        pages = SourcePageCount - slot < SourceReadAhead ? SourcePageCount - slot : SourceReadAhead;
    }
    const int64_t at = page * SourcePageSize;
    int32_t got = 0;
    const bool ok = at <= INT32_MAX &&
                    ReadAt(s.Files->Source, static_cast<int32_t>(at), s.SourcePages[slot], pages * SourcePageSize, got);
    for (int i = 0; i < pages; ++i) {
        const int32_t filled = got - i * SourcePageSize;
        s.SourcePage[slot + i] = ok ? page + i : -1;
        s.SourceFilled[slot + i] = filled < 0 ? 0 : filled > SourcePageSize ? SourcePageSize : filled;
    }
    s.LastPageRead = ok ? page + pages - 1 : -2;
    return ok;
}

// Source bytes at `at`, from the view or page by page through the cache.
WindowRead ReadSource(DecoderState& s, unsigned char* buffer, int64_t at, int32_t count)
{
    if (s.SourceView->Bytes != nullptr) {
        if (at + count > s.SourceView->Length) return WindowRead::Short;
        std::memcpy(buffer, s.SourceView->Bytes + at, static_cast<size_t>(count));
        return WindowRead::Ok;
    }
    while (count > 0) {
        const int64_t page = at / SourcePageSize;
        const int slot = static_cast<int>(page % SourcePageCount);
        if (s.SourcePage[slot] != page && !LoadSourcePages(s, page)) return WindowRead::Failed;
        const auto inPage = static_cast<int32_t>(at - page * SourcePageSize);
        int32_t n = s.SourceFilled[slot] - inPage;
        if (n <= 0) return WindowRead::Short;  // the source ends before
        if (n > count) n = count;
        std::memcpy(buffer, s.SourcePages[slot] + inPage, static_cast<size_t>(n));
        buffer += n;
        at += n;
        count -= n;
    }
    return WindowRead::Ok;
}

// Output bytes at `at`: from the ring when it still holds them, otherwise
// from a view of the file, or from the file when there is none (text files
// copy short pieces from far back: on the typescript folder the view saves
// 85,000 reads and 67,000 seeks).
WindowRead ReadOutput(DecoderState& s, unsigned char* buffer, int64_t at, int32_t count)
{
    if (at + count > s.OutputTotal) return WindowRead::Short;
    if (at >= s.OutputTotal - OutputRingSize) {
        while (count > 0) {
            const auto start = static_cast<int32_t>(at % OutputRingSize);
            int32_t n = OutputRingSize - start;
            if (n > count) n = count;
            std::memcpy(buffer, s.OutputRing + start, static_cast<size_t>(n));
            buffer += n;
            at += n;
            count -= n;
        }
        return WindowRead::Ok;
    }
    if (at + count > s.OutputFlushed && !FlushOutput(s)) return WindowRead::Failed;
    if (s.Files->MapFiles && at + count > s.OutputViewTried) {
        s.OutputView->Reset(MapForReading(s.Files->Output));
        s.OutputViewTried = s.OutputFlushed;
    }
    const FileView& view = s.OutputView->Get();
    if (view.Bytes != nullptr && at + count <= view.Length) {
        std::memcpy(buffer, view.Bytes + at, static_cast<size_t>(count));
        return WindowRead::Ok;
    }
    int32_t got = 0;
    const bool ok = ReadAt(s.Files->Output, static_cast<int32_t>(at), buffer, count, got);
    s.OutputPosition = -1;
    if (!ok) return WindowRead::Failed;
    return got == count ? WindowRead::Ok : WindowRead::Short;
}

// Reads count window bytes at position. One read is served wholly by the file
// in which its first position lies. A position before the window, or a read
// that reaches past the source or past the output written so far, is short:
// no byte that was not delivered is ever written.
WindowRead ReadWindow(DecoderState& s, unsigned char* buffer, int64_t position, int32_t count)
{
    if (position < 0) return WindowRead::Short;
    if (position < s.Boundary) {
        // The source part of the window ends where the source does.
        if (position + count > s.Boundary) return WindowRead::Short;
        return ReadSource(s, buffer, position, count);
    }
    return ReadOutput(s, buffer, position - s.Boundary, count);
}

void Idle(const DecoderState& s)
{
    if (s.Idle != nullptr) s.Idle();
}

// Output beyond the expected length can only come from damaged streams, and
// a small package could otherwise fill the disk before the checksum says so.
ResultCode WriteOutput(DecoderState& s, const unsigned char* buffer, int32_t count)
{
    if (count > s.ExpectedLength - s.OutputTotal) return ResultCode::DamagedPackage;
    s.OutputCrc = Crc32Update(buffer, count, s.OutputCrc);
    while (count > 0) {
        if (s.OutputTotal - s.OutputFlushed == OutputRingSize && !FlushOutput(s)) return WriteFailureCode();
        const int32_t start = s.OutputTotal % OutputRingSize;
        int32_t n = OutputRingSize - start;
        if (n > count) n = count;
        std::memcpy(s.OutputRing + start, buffer, static_cast<size_t>(n));
        s.OutputTotal += n;
        buffer += n;
        count -= n;
    }
    return ResultCode::Ok;
}

// Each piece is read before it is written, so a copy from the output can use
// what its own earlier pieces wrote.
ResultCode CopyWindow(DecoderState& s, int64_t position, int32_t count)
{
    while (count > 0) {
        const int32_t piece = count < CopyBufferSize ? count : CopyBufferSize;
        const WindowRead read = ReadWindow(s, s.CopyBuffer, position, piece);
        if (read == WindowRead::Short) return ResultCode::DamagedPackage;
        if (read == WindowRead::Failed) return WriteFailureCode();
        if (const ResultCode written = WriteOutput(s, s.CopyBuffer, piece); written != ResultCode::Ok) return written;
        count -= piece;
        position += piece;
        // One command may write a great deal: the window must still answer.
        Idle(s);
    }
    return ResultCode::Ok;
}

void AddBytes(unsigned char* data, const unsigned char* window, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) data[i] = static_cast<unsigned char>(data[i] + window[i]);
}

ResultCode RunCopy(DecoderState& s, int32_t count)
{
    // The offset is relative to the end of the last copied range.
    const int32_t offset = ReadNumber(s);
    if (s.StreamShort) return ResultCode::DamagedPackage;
    const int64_t position = s.PrevPos + s.PrevLen + offset;
    if (s.GroupLeft == 0) {
        unsigned char extraLength = 0;
        if (!TakeByte(s.Streams[Stream::Numbers], extraLength)) return ResultCode::DamagedPackage;
        s.ExtraLen = extraLength;
        s.NumbersLeft -= 1;
        s.GroupLeft = s.GroupSize;
    }
    s.GroupLeft -= 1;
    s.PrevPos = position;
    s.PrevLen = count;

    if (const ResultCode copied = CopyWindow(s, position, count); copied != ResultCode::Ok) return copied;
    if (s.ExtraLen == 0) return ResultCode::Ok;

    if (TakeBytes(s.Streams[Stream::ExtraBytes], s.DataBuffer, s.ExtraLen) != s.ExtraLen) return ResultCode::DamagedPackage;
    if (s.AddExtra) {
        if (ReadWindow(s, s.WindowBuffer, position + count, s.ExtraLen) != WindowRead::Ok)
            return ResultCode::DamagedPackage;
        AddBytes(s.DataBuffer, s.WindowBuffer, s.ExtraLen);
    }
    return WriteOutput(s, s.DataBuffer, s.ExtraLen);
}

ResultCode RunBytes(DecoderState& s, int64_t length)
{
    // A piece size of 0 would never progress: the record is damaged.
    if (s.RunPieceSize == 0) return ResultCode::DamagedPackage;
    const int64_t pieceSize = s.RunPieceSize;
    // Runs change neither PrevPos, PrevLen nor ExtraLen: successive runs
    // share one base.
    const int64_t base = s.PrevPos + s.PrevLen + s.ExtraLen;
    int64_t sum = 0;
    while (sum < length) {
        const auto piece = static_cast<int32_t>(NextRunPiece(length - sum, pieceSize));
        if (TakeBytes(s.Streams[Stream::RunBytes], s.DataBuffer, piece) != piece) return ResultCode::DamagedPackage;
        const int literal = ReadBit(s, s.Bits1);
        if (s.StreamShort) return ResultCode::DamagedPackage;
        if (literal == 0) {
            if (ReadWindow(s, s.WindowBuffer, base + sum, piece) != WindowRead::Ok) return ResultCode::DamagedPackage;
            AddBytes(s.DataBuffer, s.WindowBuffer, piece);
        }
        if (const ResultCode written = WriteOutput(s, s.DataBuffer, piece); written != ResultCode::Ok) return written;
        sum += piece;
        Idle(s);
    }
    return ResultCode::Ok;
}

}  // namespace

void SetPayloadStreams(DecoderFiles& files, const SourceVariant& variant, FileHandle payload)
{
    int32_t start = variant.StreamStart;
    for (int k = 0; k < StreamCount; ++k) {
        files.Streams[k] = {payload, start, variant.StreamLength[k]};
        start += variant.StreamLength[k];
    }
}

DecoderResult DeltaDecoder(const SourceVariant& variant, int32_t expectedLength, const DecoderFiles& files,
                           DecoderIdle idle)
{
    DecoderState s;
    s.Files = &files;
    s.Idle = idle;
    for (int i = 0; i < StreamCount; ++i) {
        s.Streams[i].File = files.Streams[i].File;
        s.Streams[i].Position = files.Streams[i].Start;
        s.Streams[i].Left = files.Streams[i].Length;
    }
    for (int i = 0; i < SourcePageCount; ++i) s.SourcePage[i] = -1;
    const ScopedView sourceView(files.MapFiles ? MapForReading(files.Source) : FileView{});
    s.SourceView = &sourceView.Get();
    ScopedView outputView(FileView{});
    s.OutputView = &outputView;
    s.Bits1.Stream = &s.Streams[Stream::HighBits];
    s.Bits2.Stream = &s.Streams[Stream::LowBits];

    s.Boundary = variant.SourceSize;
    s.NumberBytes = NumberBytesAllowed(SizeBoundFor(variant.SourceSize, expectedLength, variant.DecoderFlags));
    s.AddExtra = (variant.DecoderFlags & LiteralExtraFlag) == 0;
    s.NumbersLeft = variant.StreamLength[Stream::Numbers];
    s.GroupSize = variant.GroupSize;
    s.RunPieceSize = variant.RunPieceSize;
    s.ExpectedLength = expectedLength < 0 ? 0 : expectedLength;

    ResultCode code = ResultCode::Ok;
    while (code == ResultCode::Ok && s.NumbersLeft > 0) {
        Idle(s);
        const int32_t command = ReadNumber(s);
        if (s.StreamShort) {
            code = ResultCode::DamagedPackage;
        } else if (command == 0) {
            s.GroupLeft -= 1;  // a skip only advances the grouping of copies
        } else if (command > 0) {
            code = RunCopy(s, command);
        } else {
            code = RunBytes(s, -static_cast<int64_t>(command));
        }
    }
    // A write that fails only now still fails the decode.
    if (!FlushOutput(s) && code == ResultCode::Ok) code = WriteFailureCode();
    return DecoderResult{code, s.OutputCrc, s.OutputTotal};
}
