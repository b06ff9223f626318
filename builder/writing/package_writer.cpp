// Frames a payload as a package behind the applier stub, byte for byte as the
// applier's loader expects it.
#include "builder/writing/package_writer.h"

#include <zlib.h>
#ifdef QRV_WRITER_LZMA
#include <lzma.h>

#include "builder/writing/lzma_feed.h"
#endif

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

#include "builder/writing/std_file.h"
#include "package/signature_format.h"

namespace {

// Ends the deflate stream on every way out.
class Deflater {
public:
    explicit Deflater(int level) noexcept
    {
        // ready_ records whether zlib built its state; the destructor calls deflateEnd only then,
        // and callers must check Ready() before they use the stream.
        ready_ = deflateInit2(&stream_, level, Z_DEFLATED, Container::DeflateWindowBits, 8,
                              Z_DEFAULT_STRATEGY) == Z_OK;
    }
    // The zlib state belongs to this one z_stream; a copy would end the same state twice.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater()
    {
        if (ready_) deflateEnd(&stream_);
    }

    bool Ready() const noexcept { return ready_; }
    z_stream& Stream() noexcept { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

// Feeds one block to deflate, appending its output; Z_FINISH ends the stream.
bool DeflateBlock(z_stream& stream, std::span<const uint8_t> block, int flush, std::vector<uint8_t>& out)
{
    // zlib takes its lengths as unsigned int; the whole package stays below
    // 2 GiB, so no block needs splitting.
    stream.next_in = const_cast<Bytef*>(block.data());
    stream.avail_in = static_cast<uInt>(block.size());
    uint8_t buffer[16384];
    for (;;) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        const int status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR) return false;
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        if (flush == Z_FINISH ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0)
            return true;
    }
}

#ifdef QRV_WRITER_LZMA
// Ends the .xz encoder on every way out.
class LzmaEncoder {
public:
    // The dictionary need not be larger than the payload: the applier's
    // decoder then needs no more memory than the payload is long. The quick
    // encoder keeps its preset's 2 MiB. pb=0 (no position bits): the
    // payload's numbers and run bytes have no 4-byte rhythm, and without
    // one the packages measured came out up to 1 % smaller.
    LzmaEncoder(size_t payloadSize, bool quick) noexcept
    {
        if (lzma_lzma_preset(&options_, quick ? 2 : 9 | LZMA_PRESET_EXTREME)) return;
        options_.dict_size = LzmaDictionaryFor(payloadSize, quick ? options_.dict_size : MaxLzmaDictionary);
        options_.pb = 0;
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options_}, {LZMA_VLI_UNKNOWN, nullptr}};
        ready_ = lzma_stream_encoder(&stream_, filters, LZMA_CHECK_CRC32) == LZMA_OK;
    }
    LzmaEncoder(const LzmaEncoder&) = delete;
    LzmaEncoder& operator=(const LzmaEncoder&) = delete;
    ~LzmaEncoder() { lzma_end(&stream_); }

    bool Ready() const noexcept { return ready_; }
    lzma_stream& Stream() noexcept { return stream_; }

private:
    lzma_options_lzma options_{};
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool ready_ = false;
};

// Feeds one block to the encoder, appending its output; LZMA_FINISH ends
// the stream.
bool LzmaBlock(lzma_stream& stream, std::span<const uint8_t> block, lzma_action action, std::vector<uint8_t>& out)
{
    return FeedLzma(stream, block, action,
                    [&](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); });
}
#endif

// The payload as one .xz stream; false where the writer has no encoder.
bool AppendLzmaArea([[maybe_unused]] const PackageParts& parts, [[maybe_unused]] std::vector<uint8_t>& out)
{
#ifdef QRV_WRITER_LZMA
    LzmaEncoder encoder(parts.TextBlock1.size() + parts.Description.size() + parts.FolderData.size(), parts.LzmaQuick);
    if (!encoder.Ready()) return false;
    return LzmaBlock(encoder.Stream(), parts.TextBlock1, LZMA_RUN, out) &&
           LzmaBlock(encoder.Stream(), parts.Description, LZMA_RUN, out) &&
           LzmaBlock(encoder.Stream(), parts.FolderData, LZMA_FINISH, out);
#else
    return false;
#endif
}

bool AppendPayloadArea(const PackageParts& parts, std::vector<uint8_t>& out)
{
    // Lzma wins when Compressed is set too; FramePayloadArea picks the header flag by the same
    // rule, and the two must stay in step.
    if (parts.Lzma) return AppendLzmaArea(parts, out);
    if (!parts.Compressed) {
        // The order is the same for all three methods. Nothing separates the blocks; the first two
        // lengths are in the header.
        for (auto block : {parts.TextBlock1, parts.Description, parts.FolderData})
            out.insert(out.end(), block.begin(), block.end());
        return true;
    }
    Deflater deflater(parts.Level);
    if (!deflater.Ready()) return false;
    // The blocks form one deflate stream, so only the last may pass Z_FINISH. A failure midway
    // leaves partial output in out, which is why BuildPackage passes a vector of its own.
    return DeflateBlock(deflater.Stream(), parts.TextBlock1, Z_NO_FLUSH, out) &&
           DeflateBlock(deflater.Stream(), parts.Description, Z_NO_FLUSH, out) &&
           DeflateBlock(deflater.Stream(), parts.FolderData, Z_FINISH, out);
}

}  // namespace

bool FramePayloadArea(const PackageParts& parts, std::span<const uint8_t> area, std::vector<uint8_t>& out)
{
    // These limits also keep both lengths within the 16-bit header fields they are cast to below.
    if (parts.TextBlock1.size() > static_cast<size_t>(Container::MaxTextBlock1) ||
        parts.Description.size() > static_cast<size_t>(Container::MaxTextBlock2))
        return false;
    constexpr size_t Limit = std::numeric_limits<int32_t>::max();
    if (parts.Stub.size() > Limit || area.size() > Limit) return false;
    // Zero bytes behind the stub make the file a multiple of 8 bytes long, so
    // that a signing tool appends its certificate table right behind the
    // trailer, with no padding of its own.
    const size_t unpadded = parts.Stub.size() + Container::MinDistance + area.size();
    // The outer remainder turns a full step into none: 1005 bytes need 3 more to reach 1008, while
    // 1008 bytes need 0, not 8.
    const size_t padding = (Signature::Alignment - unpadded % Signature::Alignment) % Signature::Alignment;
    const size_t total = unpadded + padding;
    if (total > Limit) return false;

    std::array<uint8_t, Container::HeaderSize> header{};
    std::copy(parts.Lead.begin(), parts.Lead.end(), header.begin());
    constexpr uint8_t MethodFlags = Container::CompressedFlag | Container::LzmaFlag;
    // The method bits are cleared from OtherFlags first, so a caller cannot contradict Lzma and
    // Compressed through it. At most one method bit is set; neither means a stored area.
    header[Container::FlagsOffset] =
        static_cast<uint8_t>((parts.OtherFlags & ~MethodFlags) | (parts.Lzma ? Container::LzmaFlag : 0) |
                             (parts.Compressed && !parts.Lzma ? Container::CompressedFlag : 0));
    std::copy(parts.OpaqueBlock.begin(), parts.OpaqueBlock.end(), header.begin() + Container::OpaqueOffset);
    Container::StoreLe16(&header[Container::TextLength1Offset], static_cast<uint16_t>(parts.TextBlock1.size()));
    Container::StoreLe16(&header[Container::TextLength2Offset], static_cast<uint16_t>(parts.Description.size()));

    std::array<uint8_t, Container::TrailerSize> trailer{};
    // The distance covers MinDistance and the area but not the stub or its padding, so it stays
    // the same whatever stub is in front.
    Container::StoreLe32(&trailer[0], static_cast<uint32_t>(Container::MinDistance + area.size()));
    Container::StoreLe32(&trailer[4], parts.TrailerWord2);

    // Every refusal lies above this point, which keeps out unchanged on false. The padding was
    // worked out for the package alone, without regard to bytes already in out.
    out.reserve(out.size() + total);
    out.insert(out.end(), parts.Stub.begin(), parts.Stub.end());
    // The padding sits before the header, so header, area and trailer stay adjacent and the
    // trailer's distance needs no allowance for it.
    out.insert(out.end(), padding, uint8_t{0});
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), area.begin(), area.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return true;
}

bool BuildPackage(const PackageParts& parts, std::vector<uint8_t>& out)
{
    // FramePayloadArea checks this again; testing it here avoids compressing a payload that would
    // be refused anyway.
    if (parts.TextBlock1.size() > static_cast<size_t>(Container::MaxTextBlock1) ||
        parts.Description.size() > static_cast<size_t>(Container::MaxTextBlock2))
        return false;
    // Levels 0 to 9 pass. zlib's -1 for its default level is refused, and the level is ignored
    // when deflate is not used.
    if (parts.Compressed && !parts.Lzma && (parts.Level < Z_NO_COMPRESSION || parts.Level > Z_BEST_COMPRESSION))
        return false;
    constexpr size_t Limit = std::numeric_limits<int32_t>::max();
    const size_t payloadSize = parts.TextBlock1.size() + parts.Description.size() + parts.FolderData.size();
    // The payload is limited before compression too, however small it would become; this also
    // keeps each block within zlib's unsigned int lengths.
    if (parts.Stub.size() > Limit || payloadSize > Limit) return false;

    std::vector<uint8_t> area;
    if (!AppendPayloadArea(parts, area)) return false;
    return FramePayloadArea(parts, area, out);
}

bool WritePackageFile(const PackageParts& parts, const std::string& path)
{
    std::vector<uint8_t> bytes;
    // The file is opened only after the package is built, so refused parts leave an existing file
    // untouched.
    return BuildPackage(parts, bytes) && WriteWholeFile(path, bytes);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // A failed fopen gives an empty owner, which ReadAllOf turns into false. Binary mode keeps
    // Windows from translating line ends.
    return ReadAllOf(OpenStdFile(std::fopen(path.c_str(), "rb")), bytes);
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    // Mode "wb" empties an existing file on opening, before the first byte is written.
    return WriteAllTo(OpenStdFile(std::fopen(path.c_str(), "wb")), bytes);
}

bool ReadAllOf(OpenStdFile file, std::vector<uint8_t>& bytes)
{
    if (!file) return false;
    // Collected apart from bytes, which is replaced, not appended to, and only once the whole file
    // was read.
    std::vector<uint8_t> read;
    uint8_t buffer[16384];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) read.insert(read.end(), buffer, buffer + got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(file.get())) return false;
    bytes = std::move(read);
    return true;
}

bool WriteAllTo(OpenStdFile file, std::span<const uint8_t> bytes)
{
    if (!file) return false;
    // An empty span may have a null pointer, so fwrite is skipped; the close below still decides,
    // and the result is an empty file.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
    // A failed close can lose buffered bytes, so it decides too.
    return std::fclose(file.release()) == 0;
}
