// Finds the package at the end of a file, extracts its payload into the
// payload file and reads the two text blocks.
#include "package/loader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "package/container_format.h"
#include "package/extension_format.h"
#include "package/package_extent.h"
#include "package/payload_extraction.h"
#include "package/payload_reader.h"

namespace {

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

// Ends the .xz decoder on every way out.
class LzmaDecoder {
public:
    LzmaDecoder() noexcept
    {
        ready_ = lzma_stream_decoder(&stream_, Container::LzmaMemoryLimit, 0) == LZMA_OK;
    }
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;
    ~LzmaDecoder() { lzma_end(&stream_); }

    bool Ready() const noexcept { return ready_; }
    lzma_stream& Stream() noexcept { return stream_; }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool ready_ = false;
};

// Runs the decoder once over the whole output buffer and writes what it
// made; total counts the payload so far, which offsets of 32 bits must
// reach. False with code set when the step fails.
bool LzmaStep(lzma_stream& stream, lzma_action action, FileHandle payload, int64_t& total, lzma_ret& status,
              ResultCode& code)
{
    std::array<uint8_t, Container::ChunkSize> out;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    status = lzma_code(&stream, action);
    const auto count = static_cast<int32_t>(out.size() - stream.avail_out);
    total += count;
    if (status != LZMA_OK && status != LZMA_STREAM_END && status != LZMA_BUF_ERROR) {
        code = status == LZMA_MEM_ERROR ? ResultCode::TempSpaceFull : ResultCode::DamagedPackage;
        return false;
    }
    if (total > INT32_MAX) {
        code = ResultCode::DamagedPackage;
        return false;
    }
    if (count > 0 && !WriteBytes(payload, out.data(), count)) {
        code = ResultCode::TempSpaceFull;
        return false;
    }
    return true;
}

// As Inflate, for an .xz stream: chunk by chunk, never more output than a
// payload can have, damaged data or a stream that the area cuts short
// reported as a damaged package.
ResultCode DecodeLzma(FileHandle package, int32_t areaLength, FileHandle payload)
{
    LzmaDecoder decoder;
    if (!decoder.Ready()) return ResultCode::TempSpaceFull;  // out of memory
    lzma_stream& stream = decoder.Stream();
    std::array<uint8_t, Container::ChunkSize> in;
    int64_t total = 0;
    lzma_ret status = LZMA_OK;
    ResultCode code = ResultCode::Ok;
    for (int32_t left = areaLength; left > 0 && status != LZMA_STREAM_END;) {
        const int32_t n = std::min(left, Container::ChunkSize);
        if (!ReadWhole(package, in.data(), n)) return ResultCode::DamagedPackage;
        stream.next_in = in.data();
        stream.avail_in = static_cast<size_t>(n);
        while (stream.avail_in > 0 && status != LZMA_STREAM_END) {
            if (!LzmaStep(stream, LZMA_RUN, payload, total, status, code)) return code;
        }
        left -= n;
    }
    // Output that did not fit the last buffer is still held by the decoder.
    while (status != LZMA_STREAM_END) {
        const int64_t before = total;
        if (!LzmaStep(stream, LZMA_FINISH, payload, total, status, code)) return code;
        if (total == before && status != LZMA_STREAM_END) break;  // a stream cut short
    }
    return status == LZMA_STREAM_END ? ResultCode::Ok : ResultCode::DamagedPackage;
}

// Reads both text blocks from the payload file's start; keeps the
// description and where the folder records begin.
ResultCode ReadTextBlocks(LoadedPackage& package)
{
    const int32_t length1 = package.Header.TextLength1();
    const int32_t length2 = package.Header.TextLength2();
    // No valid package has longer blocks, and they would not fit the buffers.
    if (length1 > Container::MaxTextBlock1 || length2 > Container::MaxTextBlock2)
        return ResultCode::NotAPackage;

    std::array<uint8_t, Container::MaxTextBlock1> text1;
    std::array<char, Container::MaxTextBlock2> text2;
    PayloadReader reader = package.Reader();
    if (!ReadPayloadBytes(reader, text1.data(), length1) || !ReadPayloadBytes(reader, text2.data(), length2))
        return ResultCode::NotAPackage;
    package.FolderRecordsStart = PayloadPosition(reader);

    // The description pane breaks lines at 0x01, and a zero byte would end
    // the text early.
    std::replace(text2.begin(), text2.begin() + length2, '\0', '\x01');
    package.Description.assign(text2.data(), static_cast<size_t>(length2));
    return ResultCode::Ok;
}

// The extension area the header announces, read whole and checked: one
// that lies outside the payload behind the texts, does not end it, or is
// damaged makes the package a damaged one.
ResultCode ReadExtension(LoadedPackage& package)
{
    if (!HasExtension(package.Header)) return ResultCode::Ok;
    const int64_t offset = ExtensionOffset(package.Header);
    const int64_t length = ExtensionLength(package.Header);
    PayloadReader reader = package.Reader();
    if (offset < package.FolderRecordsStart || length > Extension::MaxAreaSize ||
        offset + length != PayloadLength(reader))
        return ResultCode::DamagedPackage;
    std::vector<uint8_t> area(static_cast<size_t>(length));
    if (!SeekPayload(reader, static_cast<int32_t>(offset)) ||
        !ReadPayloadBytes(reader, area.data(), static_cast<int32_t>(length)) ||
        !ParseExtensionArea(area, package.Extension)) {
        package.Extension = PackageExtension{};
        return ResultCode::DamagedPackage;
    }
    std::string& description = package.Extension.Description;
    std::replace(description.begin(), description.end(), '\0', '\x01');
    return ResultCode::Ok;
}

}  // namespace

ResultCode ExtractPayload(FileHandle package, int32_t areaLength, PayloadMethod method, ScopedFile& payloadFile)
{
    ScopedFile payload(CreateTempFile());
    if (payload.Get() == NoFile) return ResultCode::TempSpaceFull;

    ResultCode result = ResultCode::Ok;
    switch (method) {
    case PayloadMethod::Stored: result = CopyStored(package, areaLength, payload.Get()); break;
    case PayloadMethod::Deflate: result = Inflate(package, areaLength, payload.Get()); break;
    case PayloadMethod::Lzma: result = DecodeLzma(package, areaLength, payload.Get()); break;
    }
    if (result != ResultCode::Ok) return result;  // the half-made file goes with its handle
    SeekTo(payload.Get(), 0);
    payloadFile.Reset(payload.Release());
    return ResultCode::Ok;
}

ResultCode LoadPackage(const std::string& path, LoadedPackage& loaded)
{
    return LoadPackageFrom(OpenReadOnly(path), loaded);
}

ResultCode LoadPackageFrom(FileHandle file, LoadedPackage& loaded)
{
    loaded = LoadedPackage{};
    ScopedFile package(file);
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
    if (!ReadWhole(package.Get(), loaded.Header.Bytes.data(), Container::HeaderSize))
        return ResultCode::UnreadablePackage;

    const int32_t areaLength = static_cast<int32_t>(distance) - Container::MinDistance;
    const ResultCode extracted = ExtractPayload(package.Get(), areaLength, loaded.Header.Method(), loaded.Payload);
    if (extracted != ResultCode::Ok) return extracted;

    ResultCode texts = ReadTextBlocks(loaded);
    if (texts == ResultCode::Ok) texts = ReadExtension(loaded);
    // Nothing will read a payload without its texts; drop it now.
    if (texts != ResultCode::Ok) loaded.Payload.Reset();
    return texts;
}
