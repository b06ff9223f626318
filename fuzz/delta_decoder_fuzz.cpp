// Fuzz target: the delta decoder with the variant fields it takes (source
// size, group size, decoder flags, run piece size, expected length) and its
// five streams and source file all drawn from the input (layout in
// decoder_input.h). The output is capped: QRV_FUZZ_OUTPUT_CAP bytes (1 MiB
// unless set) bound the expected length, and the process may write no file
// much larger, so output that runs past its bound is reported as a crash
// (file size exceeded) instead of filling the disk.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoder_input.h"
#include "engine/delta_decoder.h"
#include "fuzz_check.h"
#include "package/container_format.h"
#include "support/crc32.h"

namespace {

int32_t OutputCap = 1 << 20;

FileHandle FileWith(const uint8_t* data, size_t size)
{
    FileHandle file = CreateTempFile();
    if (file == NoFile || (size > 0 && !WriteBytes(file, data, static_cast<int32_t>(size))) || SeekTo(file, 0) != 0) {
        std::fprintf(stderr, "cannot make a temporary file\n");
        std::abort();
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* cap = std::getenv("QRV_FUZZ_OUTPUT_CAP"); cap != nullptr && *cap != '\0')
        OutputCap = static_cast<int32_t>(std::clamp(std::atoll(cap), 1LL, 1LL << 30));
    // Room for the capped output and the fuzzer's own small files; a larger
    // file raises SIGXFSZ, which libFuzzer reports with the input.
    const rlim_t limit = static_cast<rlim_t>(OutputCap) + (1 << 20);
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) std::perror("setrlimit");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < DecoderInput::HeadSize) return 0;
    SourceVariant variant;
    variant.SourceSize = static_cast<int32_t>(Container::LoadLe32(data + DecoderInput::SourceSize));
    const auto asked = static_cast<int32_t>(Container::LoadLe32(data + DecoderInput::ExpectedLength));
    const int32_t expected = std::min(asked, OutputCap);
    variant.GroupSize = Container::LoadLe16(data + DecoderInput::GroupSize);
    variant.DecoderFlags = data[DecoderInput::DecoderFlags];
    variant.RunPieceSize = data[DecoderInput::RunPieceSize];

    // The streams are read where they lie in one file, as in a payload.
    std::vector<ScopedFile> owned;
    DecoderFiles files;
    const FileHandle input = owned.emplace_back(FileWith(data, size)).Get();
    size_t at = DecoderInput::HeadSize;
    for (int i = 0; i < StreamCount; ++i) {
        const size_t length =
            std::min<size_t>(Container::LoadLe32(data + DecoderInput::StreamLengths + 4 * i), size - at);
        variant.StreamLength[i] = static_cast<int32_t>(length);
        files.Streams[i] = {input, static_cast<int32_t>(at), static_cast<int32_t>(length)};
        at += length;
    }
    files.Source = owned.emplace_back(FileWith(data + at, size - at)).Get();
    files.Output = owned.emplace_back(FileWith(nullptr, 0)).Get();

    const DecoderResult result = DeltaDecoder(variant, expected, files);

    QRV_FUZZ_CHECK(result.Code == ResultCode::Ok || result.Code == ResultCode::DamagedPackage,
                   "the decoder ends with result 0 or 1 when every write succeeds");
    QRV_FUZZ_CHECK(result.OutputTotal >= 0 && result.OutputTotal <= std::max(expected, 0),
                   "the output never passes the expected length");
    QRV_FUZZ_CHECK(FileLength(files.Output) == result.OutputTotal, "the output total counts the bytes written");
    bool read = false;
    const uint32_t crc = FileCrc32(files.Output, 0, 0, &read);
    QRV_FUZZ_CHECK(read && crc == result.OutputCrc, "the output checksum is that of the bytes written");
    return 0;
}
