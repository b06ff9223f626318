// Finds the package at the end of the program's own file, extracts its
// payload into the PayloadFile and reads the two text blocks; also the two
// reads through which every later step takes data from the payload.
#include "package/loader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/run_state.h"
#include "package/container_format.h"
#include "package/package_extent.h"
#include "package/payload_extraction.h"
#include "support/text.h"


namespace {

constexpr int32_t ShortStringBufferSize = 256;

// Closes a file this module opened, on every way out.
class OwnedFile {
public:
    explicit OwnedFile(FileHandle file) noexcept : file_(file) {}
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    ~OwnedFile()
    {
        if (file_ != NoFile) CloseFile(file_);
    }

    FileHandle Get() const noexcept { return file_; }
    FileHandle Release() noexcept { return std::exchange(file_, NoFile); }

private:
    FileHandle file_;
};

// Ends the inflate stream on every way out.
class Inflater {
public:
    Inflater() noexcept { ready_ = inflateInit2(&stream_, Container::DeflateWindowBits) == Z_OK; }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater()
    {
        if (ready_) inflateEnd(&stream_);
    }

    bool Ready() const noexcept { return ready_; }
    z_stream& Stream() noexcept { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

// Reads exactly count bytes; anything less means the area ends early.
bool ReadWhole(FileHandle file, void* buffer, int32_t count)
{
    int32_t got = 0;
    return ReadBytesCounted(file, buffer, count, got) && got == count;
}

ResultCode CopyStored(FileHandle package, int32_t areaLength, FileHandle payload)
{
    std::array<uint8_t, Container::ChunkSize> chunk;
    for (int32_t left = areaLength; left > 0;) {
        const int32_t n = std::min(left, Container::ChunkSize);
        if (!ReadWhole(package, chunk.data(), n)) return ResultCode::DamagedPackage;
        if (!WriteBytes(payload, chunk.data(), n)) return ResultCode::TempSpaceFull;
        left -= n;
    }
    return ResultCode::Ok;
}

// Runs inflate once over the whole output buffer and writes what it made.
// produced tells the caller whether the call yielded anything.
bool InflateStep(z_stream& stream, int flush, FileHandle payload, int& status, bool& produced)
{
    std::array<uint8_t, Container::ChunkSize> out;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, flush);
    const auto count = static_cast<int32_t>(out.size() - stream.avail_out);
    produced = count > 0;
    return count == 0 || WriteBytes(payload, out.data(), count);
}

ResultCode Inflate(FileHandle package, int32_t areaLength, FileHandle payload)
{
    Inflater inflater;
    if (!inflater.Ready()) return ResultCode::TempSpaceFull;  // out of memory
    z_stream& stream = inflater.Stream();

    std::array<uint8_t, Container::ChunkSize> in;
    bool ended = false;
    int status = Z_OK;
    bool produced = false;
    for (int32_t left = areaLength; left > 0 && !ended;) {
        const int32_t n = std::min(left, Container::ChunkSize);
        if (!ReadWhole(package, in.data(), n)) return ResultCode::DamagedPackage;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(n);
        while (stream.avail_in > 0) {
            if (!InflateStep(stream, Z_SYNC_FLUSH, payload, status, produced))
                return ResultCode::TempSpaceFull;
            if (status == Z_STREAM_END) {
                // Whatever follows the stream in the area is never looked at.
                ended = true;
                break;
            }
            // Damaged data would otherwise be skipped or loop for ever.
            if (status != Z_OK) return ResultCode::DamagedPackage;
        }
        left -= n;
    }

    // Output that did not fit the last buffer is still held by the decoder.
    do {
        if (!InflateStep(stream, Z_FINISH, payload, status, produced))
            return ResultCode::TempSpaceFull;
        if (status == Z_STREAM_END) ended = true;
        // Z_BUF_ERROR here only says the buffer was too small to finish.
        else if (status != Z_OK && status != Z_BUF_ERROR) return ResultCode::DamagedPackage;
    } while (produced);

    // A stream that the area cuts short is a damaged package, not a short payload.
    return ended ? ResultCode::Ok : ResultCode::DamagedPackage;
}

// Reads both text blocks from the PayloadFile's start; keeps the description
// and where the folder record begins.
ResultCode ReadTextBlocks()
{
    const int32_t length1 = State.Header.TextLength1();
    const int32_t length2 = State.Header.TextLength2();
    // No valid package has longer blocks, and they would not fit the buffers.
    if (length1 > Container::MaxTextBlock1 || length2 > Container::MaxTextBlock2)
        return ResultCode::NotAPackage;

    std::array<uint8_t, Container::MaxTextBlock1> text1;
    std::array<char, Container::MaxTextBlock2> text2;
    if (!ReadPayloadBytes(text1.data(), length1) || !ReadPayloadBytes(text2.data(), length2))
        return ResultCode::NotAPackage;
    State.FolderRecordsStart = CurrentPosition(State.PayloadFile);

    // The description pane breaks lines at 0x01, and a zero byte would end
    // the text early.
    std::replace(text2.begin(), text2.begin() + length2, '\0', '\x01');
    State.Description.assign(text2.data(), static_cast<size_t>(length2));
    return ResultCode::Ok;
}

}  // namespace

ResultCode ExtractPayload(FileHandle package, int32_t areaLength, bool compressed)
{
    OwnedFile payload(CreateTempFile());
    if (payload.Get() == NoFile) return ResultCode::TempSpaceFull;

    const ResultCode result = compressed ? Inflate(package, areaLength, payload.Get())
                                         : CopyStored(package, areaLength, payload.Get());
    if (result != ResultCode::Ok) return result;  // the half-made file goes with its handle
    SeekTo(payload.Get(), 0);
    State.PayloadFile = payload.Release();
    return ResultCode::Ok;
}

ResultCode LoadPackage()
{
    OwnedFile package(OpenReadOnly(State.PackagePath));
    if (package.Get() == NoFile) return ResultCode::CannotOpenPackage;

    // A signed file carries its certificate table behind the package.
    PackageExtent extent;
    const ResultCode located = LocatePackage(package.Get(), FileLength(package.Get()), extent);
    if (located != ResultCode::Ok) return located;
    const int32_t size = extent.End;
    if (size < Container::TrailerSize) return ResultCode::UnreadablePackage;
    SeekTo(package.Get(), size - Container::TrailerSize);
    std::array<uint8_t, Container::TrailerSize> trailer;
    if (!ReadWhole(package.Get(), trailer.data(), Container::TrailerSize))
        return ResultCode::UnreadablePackage;

    // A distance that leaves no room for header and trailer, or that reaches
    // before the start of the file, cannot locate a package.
    const uint32_t distance = Container::LoadLe32(trailer.data());
    if (distance < static_cast<uint32_t>(Container::MinDistance) || distance > static_cast<uint32_t>(size))
        return ResultCode::UnreadablePackage;

    SeekTo(package.Get(), size - static_cast<int32_t>(distance));
    if (!ReadWhole(package.Get(), State.Header.Bytes.data(), Container::HeaderSize))
        return ResultCode::UnreadablePackage;

    const int32_t areaLength = static_cast<int32_t>(distance) - Container::MinDistance;
    const ResultCode extracted = ExtractPayload(package.Get(), areaLength, State.Header.Compressed());
    if (extracted != ResultCode::Ok) return extracted;

    const ResultCode texts = ReadTextBlocks();
    if (texts != ResultCode::Ok) {
        // Nothing will read a payload without its texts; drop it now.
        CloseFile(State.PayloadFile);
        State.PayloadFile = NoFile;
    }
    return texts;
}

bool ReadPayloadBytes(void* buffer, int32_t count)
{
    if (count < 0) return false;
    if (count == 0) return true;
    return ReadWhole(State.PayloadFile, buffer, count);
}

bool ReadPayloadU32(uint32_t& value)
{
    std::array<uint8_t, 4> bytes;
    if (!ReadPayloadBytes(bytes.data(), static_cast<int32_t>(bytes.size()))) return false;
    value = Container::LoadLe32(bytes.data());
    return true;
}

bool ReadPayloadString(std::string& text)
{
    uint8_t length = 0;
    if (!ReadPayloadBytes(&length, 1)) return false;
    std::array<char, ShortStringBufferSize> buffer;
    if (!ReadPayloadBytes(buffer.data(), length)) return false;
    text = TextFromBytes(buffer.data(), length);
    return true;
}
