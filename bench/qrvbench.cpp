// Helper of bench/run (not part of the product): times the encoder alone with
// given tuning, and applies a package natively with the applier's loader and
// decoder, the way the benchmark measures decode time.
//
//   qrvbench encode OLD NEW [copy-gap] [literal-ratio] [group] [piece] [switch-margin] [min-output-match] [output-when-source-below]
//   qrvbench apply PACKAGE OLD OUT
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "builder/encoder/deflate_backends.h"
#include "builder/encoder/delta_encoder.h"
#include "builder/reading/package_reading.h"
#include "builder/writing/package_writer.h"
#include "engine/delta_decoder.h"
#include "package/entry_reader.h"

namespace {

double Seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int Encode(int argc, char** argv)
{
    std::vector<uint8_t> source;
    std::vector<uint8_t> target;
    if (!ReadWholeFile(argv[2], source) || !ReadWholeFile(argv[3], target)) return 2;
    EncoderTuning tuning;
    if (argc > 4) tuning.CopyGap = std::atoll(argv[4]);
    if (argc > 5) tuning.Emitter.LiteralRatio = std::atoi(argv[5]);
    if (argc > 6) tuning.Params.GroupSize = static_cast<uint16_t>(std::atoi(argv[6]));
    if (argc > 7) tuning.Params.RunPieceSize = static_cast<uint8_t>(std::atoi(argv[7]));
    if (argc > 8) tuning.SwitchMargin = std::atoi(argv[8]);
    if (argc > 9) tuning.MinOutputMatch = std::atoi(argv[9]);
    if (argc > 10) tuning.OutputWhenSourceBelow = std::atoi(argv[10]);
    // The priced parse: QRVBENCH_PRICED=off|close-text|always|only, and its costs.
    if (const char* priced = std::getenv("QRVBENCH_PRICED")) {
        const std::string mode = priced;
        tuning.Priced = mode == "always" ? PricedParse::Always
                        : mode == "only" ? PricedParse::Only
                        : mode == "close-text" ? PricedParse::CloseText
                                         : PricedParse::Off;
    }
    if (const char* bits = std::getenv("QRVBENCH_BYTE_BITS")) tuning.PricedByteBits = std::atof(bits);
    if (const char* bits = std::getenv("QRVBENCH_ZERO_BITS")) tuning.PricedZeroBits = std::atof(bits);
    if (const char* length = std::getenv("QRVBENCH_MIN_COPY")) tuning.PricedMinCopy = std::atoll(length);
    const double start = Seconds();
    VariantData variant;
    if (!EncodeDelta(source, target, variant, tuning)) return 1;
    const double encoded = Seconds();
    std::vector<uint8_t> payload;
    for (const auto& stream : variant.Streams) payload.insert(payload.end(), stream.begin(), stream.end());
    std::vector<uint8_t> fast;
    std::vector<uint8_t> best;
    (void)RawDeflate(payload, CompressionLevel::Fast, fast);
    const double zlibDone = Seconds();
    (void)RawDeflate(payload, CompressionLevel::Default, best);
    const double done = Seconds();
    std::vector<uint8_t> numbers;
    for (int k = 0; k < 3; ++k) numbers.insert(numbers.end(), variant.Streams[k].begin(), variant.Streams[k].end());
    if (const char* dump = std::getenv("QRVBENCH_DUMP")) {
        (void)WriteWholeFile(std::string(dump) + ".numbers", numbers);
        (void)WriteWholeFile(std::string(dump) + ".runs", variant.Streams[3]);
    }
    std::vector<uint8_t> numbersPacked;
    std::vector<uint8_t> runPacked;
    (void)RawDeflate(numbers, CompressionLevel::Default, numbersPacked);
    (void)RawDeflate(variant.Streams[3], CompressionLevel::Default, runPacked);
    std::printf("alone: numbers %zu run bytes %zu\n", numbersPacked.size(), runPacked.size());
    std::printf("streams %d %d %d %d %d  raw %zu  zlib9 %zu  libdeflate12 %zu  encode %.2fs zlib %.2fs libdeflate %.2fs\n",
                variant.Record.StreamLength[0], variant.Record.StreamLength[1], variant.Record.StreamLength[2],
                variant.Record.StreamLength[3], variant.Record.StreamLength[4], payload.size(), fast.size(), best.size(),
                encoded - start, zlibDone - encoded, done - zlibDone);
    return 0;
}

// Decodes the first patched entry's chain from OLD into OUT.
int Apply(char** argv)
{
    PackageContents contents;
    std::string error;
    if (!OpenPackage(argv[2], contents, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const PackageEntry& entry : contents.Entries) {
        if (entry.Kind != static_cast<uint8_t>(EntryKind::PatchedFile)) continue;
        const CurrentEntry& f = entry.Fields;
        ScopedFile source(OpenReadOnly(argv[3]));
        DecoderResult result;
        for (int i = 0; i < f.VariantCount; ++i) {
            const SourceVariant& v = f.Variants[i];
            // The streams are read where they lie in the payload, as the applier does.
            DecoderFiles files;
            SetPayloadStreams(files, v, Session.PayloadFile);
            const bool last = i + 1 == f.VariantCount;
            ScopedFile output(last ? CreateNew(argv[4]) : CreateTempFile());
            files.Source = source.Get();
            files.Output = output.Get();
            result = DeltaDecoder(v, last ? f.NewSize : f.Variants[i + 1].SourceSize, files);
            if (result.Code != ResultCode::Ok) return 1;
            SeekTo(output.Get(), 0);
            source = std::move(output);
        }
        ClosePackage();
        return result.OutputCrc == f.NewCrc && result.OutputTotal == f.NewSize ? 0 : 1;
    }
    ClosePackage();
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "encode" && argc >= 4) return Encode(argc, argv);
    if (mode == "apply" && argc == 5) return Apply(argv);
    if (mode == "deflate" && argc == 3) {
        std::vector<uint8_t> data;
        std::vector<uint8_t> packed;
        std::vector<uint8_t> most;
        if (!ReadWholeFile(argv[2], data)) return 2;
        (void)RawDeflate(data, CompressionLevel::Default, packed);
        (void)RawDeflate(data, CompressionLevel::Max, most);
        std::printf("%zu -> libdeflate12 %zu, zopfli %zu\n", data.size(), packed.size(), most.size());
        return 0;
    }
    std::fprintf(stderr, "usage: qrvbench encode OLD NEW [copy-gap] [literal-ratio] [group] [piece] [margin] [min-output]\n"
                         "       qrvbench apply PACKAGE OLD OUT\n");
    return 2;
}
