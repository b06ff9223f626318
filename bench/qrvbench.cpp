// Helper of bench/run (not part of the product): times the encoder alone,
// and applies a package natively with the applier's loader and decoders, the
// way the benchmark measures decode time.
//
//   qrvbench encode OLD NEW [plain|transform] [copy-gap] [literal-ratio] [switch-margin]
//   qrvbench apply PACKAGE OLD OUT
//   qrvbench deflate FILE
//   qrvbench labels OLD NEW
//   qrvbench roundtrip FILE...
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "builder/encoder/deflate_backends.h"
#include "builder/encoder/reference_labels.h"
#include "builder/encoder/transformed_delta.h"
#include "builder/reading/package_reading.h"
#include "builder/reading/variant_decoding.h"
#include "builder/writing/package_writer.h"

namespace {

// Runs one of five bench modes, picked by the first argument, on files read whole into memory or
// on a package. main checks the argument count before it calls a handler, so the handlers index
// argv without checking it again. Encode, Labels and RoundTrip time the builder's encoder calls as
// differences of this monotonic clock, which setting the system time does not move; Apply and
// Deflate print no times. The result is the exit code: 2 for wrong usage or a file that cannot be
// read or created, 1 when a step fails, 0 otherwise.
double Seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The tuning arguments go by position, so a later one needs all those before it: "encode a b plain
// 32" makes argc 6, and argv[5], "32", becomes CopyGap while the other two keep EncoderTuning's
// own defaults.
int Encode(int argc, char** argv)
{
    std::vector<uint8_t> source;
    std::vector<uint8_t> target;
    if (!ReadWholeFile(argv[2], source) || !ReadWholeFile(argv[3], target)) return 2;
    // Only the exact word "plain" turns the transform off; a missing argument or another word
    // leaves it on.
    const bool transform = argc <= 4 || std::string(argv[4]) != "plain";
    EncoderTuning tuning;
    if (argc > 5) tuning.CopyGap = std::atoll(argv[5]);
    if (argc > 6) tuning.Emitter.LiteralRatio = std::atoi(argv[6]);
    if (argc > 7) tuning.SwitchMargin = std::atoi(argv[7]);
    if (const char* length = std::getenv("QRVBENCH_MIN_OUTPUT")) tuning.MinOutputMatch = std::atoll(length);
    if (const char* length = std::getenv("QRVBENCH_OUTPUT_BELOW")) tuning.OutputWhenSourceBelow = std::atoll(length);
    // Unset keeps the default of EncoderTuning; set to anything but "always" or "only", even to
    // nothing, it means Off.
    if (const char* priced = std::getenv("QRVBENCH_PRICED")) {
        const std::string mode = priced;
        tuning.Priced = mode == "always" ? PricedParse::Always : mode == "only" ? PricedParse::Only : PricedParse::Off;
    }
    // The clock starts after the files are read and stops before the payload is deflated, so the
    // printed time is that of EncodeBestDelta alone.
    const double start = Seconds();
    VariantData variant;
    if (!EncodeBestDelta(source, target, transform ? DeltaTries::All : DeltaTries::Plain, variant, tuning)) return 1;
    const double encoded = Seconds();
    std::vector<uint8_t> payload;
    // The streams are joined with nothing between them, so the raw size printed is the sum of
    // their sizes.
    for (const auto& stream : variant.Streams) payload.insert(payload.end(), stream.begin(), stream.end());
    std::vector<uint8_t> packed;
    (void)RawDeflate(payload, CompressionLevel::Default, packed);
    if (const char* dump = std::getenv("QRVBENCH_DUMP")) (void)WriteWholeFile(dump, payload);
    // Read from the result, not from the argument, so the printed word tells what the encoder
    // returned.
    const bool transformed = (variant.Record.DecoderFlags & ReferenceTransformFlag) != 0;
    std::printf("%s streams %d %d %d %d %d  raw %zu  estimate %zu  libdeflate12 %zu  encode %.2fs\n",
                transformed ? "transformed" : "plain", variant.Record.StreamLength[0], variant.Record.StreamLength[1],
                variant.Record.StreamLength[2], variant.Record.StreamLength[3], variant.Record.StreamLength[4],
                payload.size(), EstimatedSize(variant), packed.size(), encoded - start);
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
        // Other kinds of entry are passed over, and the return below ends the loop after the first
        // patched one.
        if (entry.Kind != static_cast<uint8_t>(EntryKind::PatchedFile)) continue;
        const CurrentEntry& f = entry.Fields;
        ScopedFile source(OpenReadOnly(argv[3]));
        DecoderResult result;
        // Each variant turns one version into the next. With three, the first two write temporary
        // files of Variants[1].SourceSize and Variants[2].SourceSize bytes, and the third writes
        // OUT with NewSize bytes.
        for (int i = 0; i < f.VariantCount; ++i) {
            const bool last = i + 1 == f.VariantCount;
            ScopedFile output(last ? CreateNew(argv[4]) : CreateTempFile());
            if (!source || !output) return 2;
            if (!DecodeVariant(contents.Package.Payload.Get(), f.Variants[i],
                               last ? f.NewSize : f.Variants[i + 1].SourceSize, source.Get(), output.Get(), result) ||
                result.Code != ResultCode::Ok)
                return 1;
            // Back to the start, so the next step does not begin where the writing ended.
            SeekTo(output.Get(), 0);
            // output ends with this turn of the loop, so its file must be moved out to serve as
            // the next source.
            source = std::move(output);
        }
        ClosePackage(contents);
        // result is filled anew by each step, so here it describes the last one: the finished file
        // must match the entry in both checksum and length.
        return result.OutputCrc == f.NewCrc && result.OutputTotal == f.NewSize ? 0 : 1;
    }
    // Reached only when the package has no patched entry, which counts as a failure.
    ClosePackage(contents);
    return 1;
}

int Deflate(char** argv)
{
    std::vector<uint8_t> data;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> most;
    if (!ReadWholeFile(argv[2], data)) return 2;
    (void)RawDeflate(data, CompressionLevel::Default, packed);
    (void)RawDeflate(data, CompressionLevel::Max, most);
    // QuickDeflatedSize gives only a size, while the other two figures are the lengths of real
    // output at the Default and Max levels.
    std::printf("%zu -> quick %zu, libdeflate12 %zu, zopfli %zu\n", data.size(), QuickDeflatedSize(data), packed.size(),
                most.size());
    return 0;
}

// The sets of fields the builder tries, and their names.
constexpr uint8_t SetsShown[] = {0, ExceptionFields, ExceptionFields | HandlerTableFields};

// Every value but 0 and ExceptionFields gets the last name, which fits the three entries of
// SetsShown; a fourth entry would need a name of its own here.
const char* SetsName(uint8_t sets)
{
    return sets == 0 ? "without exceptions" : sets == ExceptionFields ? "with exceptions" : "with handler tables";
}

// How the new file's targets matched the old file's, and the plain delta
// between the two encoded forms.
int Labels(char** argv)
{
    std::vector<uint8_t> source;
    std::vector<uint8_t> target;
    if (!ReadWholeFile(argv[2], source) || !ReadWholeFile(argv[3], target)) return 2;
    for (const uint8_t sets : SetsShown) {
        const double start = Seconds();
        std::vector<uint8_t> oldEncoded;
        LabelledImage matched;
        if (EncodeByRank(source, sets, oldEncoded) != TransformResult::Done ||
            EncodeMatched(source, target, sets, matched) != TransformResult::Done)
            return 1;
        // Taken after both files are encoded and before the delta, so the time shown covers the
        // labelling only.
        const double labelled = Seconds();
        // The set's number is part of the name, so one pass does not overwrite another's files:
        // with the variable set to "d", the first pass writes d0.old and d0.new.
        if (const char* dump = std::getenv("QRVBENCH_DUMP")) {
            (void)WriteWholeFile(std::string(dump) + std::to_string(sets) + ".old", oldEncoded);
            (void)WriteWholeFile(std::string(dump) + std::to_string(sets) + ".new", matched.Encoded);
        }
        VariantData variant;
        if (!EncodeDelta(oldEncoded, matched.Encoded, variant)) return 1;
        std::printf("%s: targets %zu (old %u), matched %zu; encoded %zu -> %zu; delta raw %d+%d+%d+%d, estimate %zu; "
                    "labels %.2fs\n",
                    SetsName(sets), matched.Targets,
                    LabelCountOf(oldEncoded), matched.Matched, oldEncoded.size(), matched.Encoded.size(),
                    variant.Record.StreamLength[0], variant.Record.StreamLength[1], variant.Record.StreamLength[2],
                    variant.Record.StreamLength[3], EstimatedSize(variant), labelled - start);
    }
    return 0;
}

// Encodes each file by rank and decodes it back, with and without the
// exception directory's fields: 0 when every one came back exactly (or is
// no image of ours).
int RoundTrip(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        std::vector<uint8_t> file;
        if (!ReadWholeFile(argv[i], file)) return 2;
        for (const uint8_t sets : SetsShown) {
            const double start = Seconds();
            std::vector<uint8_t> encoded;
            std::vector<uint8_t> decoded;
            const TransformResult result = EncodeByRank(file, sets, encoded);
            // Not a failure: break leaves only the loop over the sets, and the next file is tried.
            if (result == TransformResult::NotTransformable) {
                std::printf("%s: no image of ours\n", argv[i]);
                break;
            }
            const double middle = Seconds();
            // The order matters: decoding runs only after a successful encode, and the comparison
            // only after a successful decode. The first mismatch ends the whole run, so later
            // files are not tried.
            if (result != TransformResult::Done || DecodeTransformed(encoded, decoded) != TransformResult::Done ||
                decoded != file) {
                std::fprintf(stderr, "%s: does not come back (%s)\n", argv[i], SetsName(sets));
                return 1;
            }
            // The decode time is read while the line is printed, so it also holds the comparison
            // with the original file.
            std::printf("%s %s: %u labels, encode %.3fs, decode %.3fs\n", argv[i], SetsName(sets),
                        LabelCountOf(encoded), middle - start,
                        Seconds() - middle);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Without arguments the mode is empty, matches none of the tests and ends at the usage text,
    // as a wrong argument count does.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "encode" && argc >= 4) return Encode(argc, argv);
    if (mode == "apply" && argc == 5) return Apply(argv);
    if (mode == "deflate" && argc == 3) return Deflate(argv);
    if (mode == "labels" && argc == 4) return Labels(argv);
    if (mode == "roundtrip" && argc >= 3) return RoundTrip(argc, argv);
    std::fprintf(stderr, "usage: qrvbench encode OLD NEW [plain|transform] [copy-gap] [literal-ratio] [switch-margin]\n"
                         "       qrvbench apply PACKAGE OLD OUT\n"
                         "       qrvbench deflate FILE\n"
                         "       qrvbench labels OLD NEW\n"
                         "       qrvbench roundtrip FILE...\n");
    return 2;
}
