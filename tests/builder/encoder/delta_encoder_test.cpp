// Round trips of the delta encoder through the applier's decoder: whatever
// the data, the decoder must rebuild the target exactly, and typical edits
// must cost far less than the target.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "builder/encoder/delta_emitter.h"
#include "builder/encoder/delta_encoder.h"
#include "builder/writing/package_writer.h"
#include "builder/writing/stream_writer.h"
#include "tests/builder/builder_fixture.h"
#include "tests/tools/delta_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

size_t StreamBytes(const VariantData& variant)
{
    size_t total = 0;
    for (const ByteVector& stream : variant.Streams) total += stream.size();
    return total;
}

// Encodes, checks the record, decodes and compares.
void ExpectRoundTrip(const Bytes& source, const Bytes& target, const EncoderTuning& tuning = {})
{
    VariantData variant;
    ASSERT_TRUE(EncodeDelta(source, target, variant, tuning));
    EXPECT_EQ(variant.Record.SourceSize, static_cast<int32_t>(source.size()));
    EXPECT_EQ(variant.Record.SourceCrc, Crc32Of(source));
    for (int k = 0; k < StreamCount; ++k)
        EXPECT_EQ(variant.Record.StreamLength[k], static_cast<int32_t>(variant.Streams[k].size()));
    const DecodedDelta decoded = DecodeFromMemory(source, variant, static_cast<int32_t>(target.size()));
    ASSERT_EQ(decoded.Code, ResultCode::Ok);
    ASSERT_EQ(decoded.Output.size(), target.size());
    EXPECT_TRUE(decoded.Output == target) << "the decoded bytes differ from the target";
}

Bytes Edited(Bytes bytes, int edits, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int i = 0; i < edits && !bytes.empty(); ++i) bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    return bytes;
}

Bytes Inserted(Bytes bytes, size_t at, const Bytes& piece)
{
    bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(std::min(at, bytes.size())), piece.begin(), piece.end());
    return bytes;
}

Bytes Deleted(Bytes bytes, size_t at, size_t count)
{
    at = std::min(at, bytes.size());
    bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at),
                bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), at + count)));
    return bytes;
}

// The second half first, then the first half, with a block moved between.
Bytes Moved(const Bytes& bytes)
{
    const size_t half = bytes.size() / 2;
    Bytes moved(bytes.begin() + static_cast<ptrdiff_t>(half), bytes.end());
    moved.insert(moved.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(half));
    return moved;
}

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// New bytes that come back later in the target, edited: regions aligned to
// the output written so far, copies with negative offsets back into it,
// and runs whose pieces are added or literal.
Bytes RepeatedNewBytes(const Bytes& source)
{
    const Bytes fresh = RandomBytes(6000, 60);
    const Bytes text = TextBytes(3000, 61);
    const size_t third = source.size() / 3;
    const auto part = [&](size_t from, size_t count) {
        return Bytes(source.begin() + static_cast<ptrdiff_t>(from), source.begin() + static_cast<ptrdiff_t>(from + count));
    };
    return Joined({part(0, third), fresh, text, part(third, third), Edited(fresh, 40, 62), Edited(text, 5, 63),
                   part(2 * third, source.size() - 2 * third), Inserted(fresh, 3000, RandomBytes(300, 64)), text});
}

// A script and its next version, as a bundler writes them: names from a
// vocabulary recur all over the file; every function gains a parameter of
// its own (so the offsets shift at each one), one in eight uses other names,
// and new code repeats the shape of the line before it with names that the
// source holds far apart.
std::pair<Bytes, Bytes> ScriptVersions(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> names(400);
    for (std::string& name : names)
        for (size_t k = 0, length = 6 + random() % 8; k < length; ++k)
            name += static_cast<char>('a' + random() % 26);
    const auto name = [&] { return names[random() % names.size()]; };
    std::string before;
    std::string after;
    for (int i = 0; i < 600; ++i) {
        const std::string function = name() + std::to_string(i);
        const std::string field = name();
        const std::string other = name();
        before += "function " + function + "(options) {\n  return options." + field + " && " + other + ";\n}\n";
        const bool renamed = random() % 8 == 0;
        const std::string newField = renamed ? name() : field;
        const std::string newOther = renamed ? name() : other;
        const std::string parameter = name();
        after += "function " + function + "(options, " + parameter + ") {\n  return options." + newField + " && " +
                 newOther + ";\n}\n";
        if (i % 5 == 0) {
            for (int k = 0; k < 12; ++k) {
                const std::string option = name();
                after += "var get" + option + " = computedOptions." + option + ".computeValue;\n";
            }
        }
    }
    return {Bytes(before.begin(), before.end()), Bytes(after.begin(), after.end())};
}

// Bytes as machine code is: short idioms from a small vocabulary, some
// with an operand of their own. Between two such files short matches
// abound by chance, and new code is much like the old.
Bytes CodeLikeBytes(size_t count, uint32_t seed)
{
    std::mt19937 vocabularyRandom(26);
    std::vector<Bytes> idioms(96);
    for (Bytes& idiom : idioms) {
        idiom.resize(3 + vocabularyRandom() % 7);
        for (uint8_t& b : idiom) b = static_cast<uint8_t>(vocabularyRandom());
    }
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < count) {
        const Bytes& idiom = idioms[std::min(random() % idioms.size(), random() % idioms.size())];
        bytes.insert(bytes.end(), idiom.begin(), idiom.end());
        if (random() % 3 == 0) bytes.push_back(static_cast<uint8_t>(random()));
    }
    bytes.resize(count);
    return bytes;
}

// A version far from the source, as releases some versions apart are: the
// source's pieces in order, most kept with a quarter of their bytes
// changed, some left out, and new code between them.
Bytes FarVersion(const Bytes& source, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes target;
    for (size_t at = 0; at < source.size();) {
        const size_t length = std::min<size_t>(source.size() - at, 20 + random() % 400);
        const uint32_t kind = random() % 10;
        if (kind < 8) {
            Bytes piece(source.begin() + static_cast<ptrdiff_t>(at), source.begin() + static_cast<ptrdiff_t>(at + length));
            for (uint8_t& b : piece) {
                if (random() % 4 == 0) b = static_cast<uint8_t>(random());
            }
            target.insert(target.end(), piece.begin(), piece.end());
        } else if (kind == 8) {
            const Bytes fresh = CodeLikeBytes(length, random());
            target.insert(target.end(), fresh.begin(), fresh.end());
        }
        at += length;
    }
    return target;
}

struct RoundTripCase {
    const char* Name;
    std::function<Bytes()> Source;
    std::function<Bytes(const Bytes&)> Target;
};

const RoundTripCase Cases[] = {
    {"both empty", [] { return Bytes(); }, [](const Bytes&) { return Bytes(); }},
    {"empty source", [] { return Bytes(); }, [](const Bytes&) { return RandomBytes(1000, 1); }},
    {"empty target", [] { return RandomBytes(1000, 2); }, [](const Bytes&) { return Bytes(); }},
    {"one byte each", [] { return Bytes{7}; }, [](const Bytes&) { return Bytes{9}; }},
    {"identical", [] { return RandomBytes(70000, 3); }, [](const Bytes& s) { return s; }},
    {"scattered edits", [] { return RandomBytes(300000, 4); }, [](const Bytes& s) { return Edited(s, 200, 5); }},
    {"insertions", [] { return RandomBytes(100000, 6); },
     [](const Bytes& s) { return Inserted(Inserted(s, 500, RandomBytes(3000, 7)), 90000, RandomBytes(17, 8)); }},
    {"deletions", [] { return RandomBytes(100000, 9); },
     [](const Bytes& s) { return Deleted(Deleted(s, 70000, 5000), 10, 1); }},
    {"moved blocks", [] { return RandomBytes(200000, 10); }, [](const Bytes& s) { return Moved(Edited(s, 20, 11)); }},
    {"unrelated", [] { return RandomBytes(50000, 12); }, [](const Bytes&) { return RandomBytes(60000, 13); }},
    {"text edits", [] { return TextBytes(200000, 14); },
     [](const Bytes& s) { return Inserted(Deleted(Edited(s, 50, 15), 1000, 300), 150000, TextBytes(5000, 16)); }},
    {"script bundle", [] { return ScriptVersions(24).first; },
     [](const Bytes&) { return ScriptVersions(24).second; }},
    {"all zeros grown", [] { return Bytes(100000, 0); }, [](const Bytes&) { return Bytes(150000, 0); }},
    {"repeating pattern", [] { return TextBytes(64, 17); },
     [](const Bytes& s) {
         Bytes t;
         for (int i = 0; i < 2000; ++i) t.insert(t.end(), s.begin(), s.end());
         return t;
     }},
    {"new bytes repeated", [] { return RandomBytes(60000, 65); }, RepeatedNewBytes},
    {"empty source, repeating target", [] { return Bytes(); },
     [](const Bytes&) {
         const Bytes block = RandomBytes(5000, 66);
         return Joined({block, Edited(block, 30, 67), block, Deleted(block, 100, 7)});
     }},
    // Repeats closer than the decoder's copy piece, and a copy of the block
    // just written that runs on through the bytes it writes itself.
    {"close repeats", [] { return RandomBytes(3000, 68); },
     [](const Bytes& s) {
         const Bytes near = RandomBytes(300, 69);
         const Bytes piece = RandomBytes(1024, 70);
         return Joined({s, near, near, Edited(near, 3, 71), piece, piece, piece, piece, piece, piece, s});
     }},
    // Sizes on both sides of each number width: 255, 65535 and 16 MiB - 1.
    {"255 bytes", [] { return RandomBytes(255, 18); }, [](const Bytes& s) { return Edited(s, 3, 19); }},
    {"256 bytes", [] { return RandomBytes(255, 20); }, [](const Bytes& s) { return Inserted(s, 100, {1}); }},
    {"65535 bytes", [] { return RandomBytes(65535, 21); }, [](const Bytes& s) { return Edited(s, 30, 22); }},
    {"65536 bytes", [] { return RandomBytes(65535, 23); }, [](const Bytes& s) { return Inserted(s, 65000, {1}); }},
    // The edits of a release some versions on: short matches everywhere.
    {"far versions", [] { return CodeLikeBytes(400000, 24); }, [](const Bytes& s) { return FarVersion(s, 25); }},
};

// Test names and messages show the case's name, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << c.Name;
}

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Both parses: the scans that pick the smaller of their candidates, the
// priced parse alone (otherwise it is used only where it is smaller), and
// the choice among all of them.
EncoderTuning PricedOnly()
{
    EncoderTuning tuning;
    tuning.Priced = PricedParse::Only;
    return tuning;
}

EncoderTuning Judged(CostJudged judged)
{
    EncoderTuning tuning;
    tuning.Costs.Judged = judged;
    return tuning;
}

TEST_P(EncoderRoundTrip, DecodesToTheTarget)
{
    const Bytes source = GetParam().Source();
    const Bytes target = GetParam().Target(source);
    {
        SCOPED_TRACE("scans");
        ExpectRoundTrip(source, target);
    }
    {
        SCOPED_TRACE("priced parse");
        ExpectRoundTrip(source, target, PricedOnly());
    }
    {
        SCOPED_TRACE("regions judged by cost");
        ExpectRoundTrip(source, target, Judged(CostJudged::Only));
    }
    {
        SCOPED_TRACE("regions as scanned");
        ExpectRoundTrip(source, target, Judged(CostJudged::Off));
    }
    {
        SCOPED_TRACE("the smallest of all");
        EncoderTuning all;
        all.Priced = PricedParse::Always;
        ExpectRoundTrip(source, target, all);
    }
}

// The package's payload for the variant's streams: one .xz stream, as make
// writes it.
size_t PayloadSize(const VariantData& variant)
{
    Bytes joined;
    for (const ByteVector& stream : variant.Streams) joined.insert(joined.end(), stream.begin(), stream.end());
    PackageParts parts;
    parts.Compressed = true;
    parts.Lzma = true;
    parts.FolderData = joined;
    Bytes package;
    EXPECT_TRUE(BuildPackage(parts, package));
    return package.size();
}

// Of the kinds of candidate, the one kept makes the smallest payload, by
// the package's own compressor. On versions far apart that is the one with
// the regions judged by cost, although a quick deflate prices it larger.
TEST_P(EncoderRoundTrip, KeepsTheCandidateWithTheSmallestPayload)
{
    const Bytes source = GetParam().Source();
    const Bytes target = GetParam().Target(source);
    VariantData chosen;
    ASSERT_TRUE(EncodeDelta(source, target, chosen));
    const size_t size = PayloadSize(chosen);
    VariantData scanned;
    VariantData judged;
    ASSERT_TRUE(EncodeDelta(source, target, scanned, Judged(CostJudged::Off)));
    ASSERT_TRUE(EncodeDelta(source, target, judged, Judged(CostJudged::Only)));
    EXPECT_LE(size, PayloadSize(scanned)) << "the regions as scanned make a smaller payload";
    EXPECT_LE(size, PayloadSize(judged)) << "the regions judged by cost make a smaller payload";
    if (std::string_view(GetParam().Name) == "far versions") {
        ASSERT_GT(EstimatedSize(judged), EstimatedSize(scanned)) << "the case no longer shows what deflate misjudges";
        EXPECT_LT(size * 100, PayloadSize(scanned) * 97);
    }
}

INSTANTIATE_TEST_SUITE_P(Data, EncoderRoundTrip, ::testing::ValuesIn(Cases),
                         [](const auto& param) {
                             std::string name = param.param.Name;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(EncoderRoundTrip, SixteenMebibyteFilesUseFourByteNumbers)
{
    const Bytes source = RandomBytes((16u << 20) + 1000, 30);
    const Bytes target = Inserted(Edited(source, 100, 31), 8u << 20, RandomBytes(700, 32));
    for (const EncoderTuning& tuning : {EncoderTuning{}, PricedOnly()}) {
        SCOPED_TRACE(tuning.Priced == PricedParse::Only ? "priced parse" : "scans");
        VariantData variant;
        ASSERT_TRUE(EncodeDelta(source, target, variant, tuning));
        // The first copy runs up to the first edit, which lies somewhere in
        // 16 MiB: the bound allows, and the streams need, every width.
        EXPECT_LT(StreamBytes(variant), 64u << 10);
        const DecodedDelta decoded = DecodeFromMemory(source, variant, static_cast<int32_t>(target.size()));
        ASSERT_EQ(decoded.Code, ResultCode::Ok);
        EXPECT_TRUE(decoded.Output == target);
    }
}

// Other decoder parameters must round-trip as well: the encoder honours them.
TEST(EncoderRoundTrip, HonoursOtherParameters)
{
    const Bytes source = TextBytes(40000, 40);
    const Bytes target = Inserted(Edited(source, 40, 41), 20000, RandomBytes(2000, 42));
    for (const DecoderParams params : {DecoderParams{0, 0, 255}, DecoderParams{1, 0, 1}, DecoderParams{3, 0, 4},
                                       DecoderParams{65535, LiteralExtraFlag, 255}, DecoderParams{65535, SpansOutputFlag, 255}}) {
        SCOPED_TRACE(testing::Message() << "group " << params.GroupSize << " flags " << int{params.DecoderFlags}
                                        << " piece " << int{params.RunPieceSize});
        EncoderTuning tuning;
        tuning.Params = params;
        ExpectRoundTrip(source, target, tuning);
    }
}

// Bytes that the source lacks but the target repeats are copied from the
// output written so far instead of being stored twice.
TEST(EncoderSize, RepeatsOfNewBytesComeFromTheOutput)
{
    const Bytes source = RandomBytes(100000, 80);
    const Bytes fresh = RandomBytes(20000, 81);
    const Bytes target = Joined({fresh, source, Edited(fresh, 10, 82), fresh});
    VariantData variant;
    for (const EncoderTuning& tuning : {EncoderTuning{}, PricedOnly()}) {
        SCOPED_TRACE(tuning.Priced == PricedParse::Only ? "priced parse" : "scans");
        ASSERT_TRUE(EncodeDelta(source, target, variant, tuning));
        EXPECT_LT(StreamBytes(variant), 30000u);  // the new bytes once, the edited repeat as copies and runs
        const DecodedDelta decoded = DecodeFromMemory(source, variant, static_cast<int32_t>(target.size()));
        ASSERT_EQ(decoded.Code, ResultCode::Ok);
        EXPECT_TRUE(decoded.Output == target);
    }

    // Without matches in the output they are stored each time.
    EncoderTuning sourceOnly;
    sourceOnly.MinOutputMatch = 0;
    ASSERT_TRUE(EncodeDelta(source, target, variant, sourceOnly));
    EXPECT_GT(StreamBytes(variant), 60000u);
}

// SpansOutput widens numbers, so it is set only when an offset into the
// output needs it: here a jump from source position 1000 to output
// position 10000, 69000 on, where both sizes fit in 65535.
TEST(EncoderSize, SpansOutputOnlyWhenAnOffsetNeedsIt)
{
    const Bytes source = RandomBytes(60000, 83);
    const Bytes fresh = RandomBytes(20000, 84);
    const Bytes start(source.begin(), source.begin() + 1000);
    for (const bool far : {false, true}) {
        SCOPED_TRACE(far ? "far" : "near");
        const Bytes target = far ? Joined({start, RandomBytes(9000, 85), fresh, start, fresh})
                                 : Joined({start, fresh, fresh});
        for (const EncoderTuning& tuning : {EncoderTuning{}, PricedOnly()}) {
            SCOPED_TRACE(tuning.Priced == PricedParse::Only ? "priced parse" : "scans");
            VariantData variant;
            ASSERT_TRUE(EncodeDelta(source, target, variant, tuning));
            EXPECT_EQ((variant.Record.DecoderFlags & SpansOutputFlag) != 0, far);
            EXPECT_LT(StreamBytes(variant), 30000u + (far ? 9000u : 0u));
            const DecodedDelta decoded = DecodeFromMemory(source, variant, static_cast<int32_t>(target.size()));
            ASSERT_EQ(decoded.Code, ResultCode::Ok);
            EXPECT_TRUE(decoded.Output == target);
        }
    }
}

// The payload a variant's streams make, compressed as a package's is, with
// LZMA or deflate.
size_t PayloadSize(const VariantData& variant, bool lzma)
{
    ByteVector joined;
    for (const ByteVector& stream : variant.Streams) joined.insert(joined.end(), stream.begin(), stream.end());
    PackageParts parts;
    parts.Compressed = true;
    parts.Lzma = lzma;
    parts.FolderData = joined;
    std::vector<uint8_t> package;
    EXPECT_TRUE(BuildPackage(parts, package));
    return package.size();
}

// Text copies (nearby matches in the source, repeats of the line before)
// make the script's payload smaller, by LZMA and by deflate, and the
// encoder, which looks for them in text by itself, keeps them where the
// scans make a larger one; in other bytes it does not look for them.
TEST(EncoderSize, TextCopiesWhereTheyMakeTheSmallerPayload)
{
    const auto [source, target] = ScriptVersions(25);
    EncoderTuning off = PricedOnly();
    off.PricedText = TextCopies::Off;
    EncoderTuning all;  // the scans and the priced parse, the smaller kept
    all.Priced = PricedParse::Always;
    VariantData without;
    VariantData with;
    VariantData scans;
    VariantData chosen;
    ASSERT_TRUE(EncodeDelta(source, target, without, off));
    ASSERT_TRUE(EncodeDelta(source, target, with, PricedOnly()));
    ASSERT_TRUE(EncodeDelta(source, target, scans));
    ASSERT_TRUE(EncodeDelta(source, target, chosen, all));
    for (const bool lzma : {true, false}) {
        SCOPED_TRACE(lzma ? "lzma" : "deflate");
        EXPECT_LT(PayloadSize(with, lzma) * 100, PayloadSize(without, lzma) * 95);
        EXPECT_LT(PayloadSize(with, lzma), PayloadSize(scans, lzma));
        EXPECT_EQ(PayloadSize(chosen, lzma), PayloadSize(with, lzma));
    }
    const DecodedDelta decoded = DecodeFromMemory(source, chosen, static_cast<int32_t>(target.size()));
    ASSERT_EQ(decoded.Code, ResultCode::Ok);
    EXPECT_TRUE(decoded.Output == target);

    const Bytes binary = RandomBytes(100000, 26);
    const Bytes edited = Inserted(Edited(binary, 40, 27), 5000, RandomBytes(300, 28));
    ASSERT_TRUE(EncodeDelta(binary, edited, with, PricedOnly()));
    ASSERT_TRUE(EncodeDelta(binary, edited, without, off));
    EXPECT_EQ(with.Streams, without.Streams);
}

// What matters for package size: small edits to large files stay small.
TEST(EncoderSize, SmallEditsCostLittle)
{
    const Bytes source = RandomBytes(1 << 20, 50);
    VariantData variant;
    ASSERT_TRUE(EncodeDelta(source, Edited(source, 10, 51), variant));
    EXPECT_LT(StreamBytes(variant), 2000u);  // 10 changed bytes cost runs of a few hundred at most

    ASSERT_TRUE(EncodeDelta(source, Inserted(source, 1000, RandomBytes(5000, 52)), variant));
    EXPECT_LT(StreamBytes(variant), 5100u);  // the inserted bytes and a few commands
    EXPECT_TRUE(variant.Streams[4].empty());  // copies carry no extra bytes
}

// A long run of one byte: every suffix of the source is a prefix of the
// target, which a search that takes "prefix" for "equal" answers with the
// shortest suffix, two bytes at a time (minutes for a few megabytes).
TEST(EncoderSize, LongRunsOfOneByteMatchWhole)
{
    const Bytes source(2u << 20, 0xCC);
    Bytes target(3u << 20, 0xCC);
    target[1u << 20] = 0x90;
    VariantData variant;
    ASSERT_TRUE(EncodeDelta(source, target, variant));
    EXPECT_LT(StreamBytes(variant), 600u);  // a few copies and a run piece
    const DecodedDelta decoded = DecodeFromMemory(source, variant, static_cast<int32_t>(target.size()));
    ASSERT_EQ(decoded.Code, ResultCode::Ok);
    EXPECT_TRUE(decoded.Output == target);
}

TEST(EncoderSize, RefusesSizesOutsideTheFormat)
{
    // Only the sizes are looked at before the work: a span of 2 GiB is never read.
    const uint8_t byte = 0;
    const std::span<const uint8_t> huge(&byte, size_t{1} << 31);
    VariantData variant;
    EXPECT_FALSE(EncodeDelta(huge, std::span<const uint8_t>(&byte, 1), variant));
    EXPECT_FALSE(EncodeDelta(std::span<const uint8_t>(&byte, 1), huge, variant));
}

// Progress comes from inside one encoding, in target bytes, and telling it
// changes nothing of the streams.
TEST(EncoderProgress, ReportsTargetBytesWhileEncoding)
{
    const Bytes source = RandomBytes(3u << 20, 11);
    Bytes target = source;
    for (size_t i = 0; i < target.size(); i += 4096) target[i] ^= 0x55;
    std::vector<std::pair<std::string, int64_t>> reports;
    VariantData told;
    ASSERT_TRUE(EncodeDelta(source, target, told, {}, [&](std::string_view stage, int64_t done) {
        reports.emplace_back(std::string(stage), done);
    }));
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (std::pair<std::string, int64_t>{"indexing", 0}));
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first, "encoding");
        EXPECT_GT(reports[i].second, reports[i - 1].second);
        EXPECT_LT(reports[i].second, static_cast<int64_t>(target.size()));
    }
    VariantData silent;
    ASSERT_TRUE(EncodeDelta(source, target, silent));
    EXPECT_EQ(told.Streams, silent.Streams);
}

// The encoder's emitter and DeltaWriter write through one command writer:
// the same commands give the same streams, whichever side names them.
TEST(CommandWriter, EmitterAndDeltaWriterWriteTheSameStreams)
{
    const std::string_view text = "the quick brown fox jumps over the lazy dog";
    const Bytes source(text.begin(), text.end());
    Bytes target(source.begin(), source.begin() + 16);
    for (const char c : std::string_view("fix")) target.push_back(static_cast<uint8_t>(c));  // added to "fox"
    target.insert(target.end(), source.begin() + 19, source.end());
    target.push_back('!');  // literal
    target.push_back('!');
    target.insert(target.end(), target.begin(), target.begin() + 16);  // from the output
    const DecoderParams params{2, 0, 2};  // groups of two copies, run pieces of two bytes

    DeltaWriter writer;
    StartDelta(writer, source, static_cast<int32_t>(target.size()), params);
    const auto bytes = [&](size_t at, size_t count) { return std::span<const uint8_t>(target).subspan(at, count); };
    ASSERT_TRUE(PutCopy(writer, 0, 16));
    ASSERT_TRUE(PutRun(writer, bytes(16, 3), RunMode::Added));
    ASSERT_TRUE(PutCopy(writer, 19, 24));
    ASSERT_TRUE(PutRun(writer, bytes(43, 2), RunMode::Literal));
    ASSERT_TRUE(PutCopy(writer, 43, 16));
    ASSERT_EQ(writer.Output, target);

    DeltaEmitter emitter;
    StartEmitter(emitter, source, target, params);
    EmitCopy(emitter, 0, 16);
    EmitAddedRun(emitter, 3);
    EmitCopy(emitter, 19, 24);
    EmitLiteralRun(emitter, 2);
    EmitCopy(emitter, 43, 16);
    ASSERT_FALSE(emitter.Commands.Failed);
    EXPECT_EQ(FinishEmitter(emitter).Streams, FinishDelta(writer).Streams);
}

}  // namespace
