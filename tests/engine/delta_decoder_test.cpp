// Tests of the delta decoder: two reference decodes with their exact
// streams, hand-built streams for each rule of the command set, failures,
// and round trips through the record writer's encoders.
#include "engine/delta_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "builder/writing/record_writer.h"
#include "builder/writing/stream_writer.h"
#include "support/file_ops.h"
#include "tests/tools/delta_decode.h"
#include "tests/tools/test_bytes.h"

namespace {

std::string Text(const ByteVector& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

using Decoded = DecodedDelta;

// The source and the output are read through views of the files and, in a
// second run, through the page cache and file reads: both must give the same.
Decoded Decode(std::span<const uint8_t> source, const SourceVariant& record, const StreamSet& streams,
               int32_t expectedLength, FileHandle output = NoFile)
{
    const Decoded viewed = DecodeFromMemory(source, record, streams, expectedLength, output, true);
    if (output != NoFile) return viewed;  // a given output takes one run only
    const Decoded cached = DecodeFromMemory(source, record, streams, expectedLength, NoFile, false);
    EXPECT_EQ(viewed.Code, cached.Code);
    EXPECT_EQ(viewed.Output, cached.Output);
    EXPECT_EQ(viewed.Total, cached.Total);
    return viewed;
}

Decoded Decode(std::span<const uint8_t> source, const VariantData& variant, int32_t expectedLength)
{
    return Decode(source, variant.Record, variant.Streams, expectedLength);
}

// Builds the streams of a test by hand, command part by command part, so
// that each test spells out what the decoder must consume. Numbers are
// written with the record writer's number writer, as short as they can be.
struct StreamBuilder {
    int64_t SizeBound = 0;
    StreamWriter Writer;
    StreamSet& Set = Writer.Bytes;

    explicit StreamBuilder(int64_t sizeBound) : SizeBound(sizeBound) {}
    StreamBuilder(const StreamBuilder&) = delete;

    StreamBuilder& Number(int32_t value, bool negativeZero = false)
    {
        EXPECT_TRUE(PutNumber(Writer, SizeBound, value, negativeZero));
        return *this;
    }
    StreamBuilder& Copy(int32_t length, int32_t offset) { return Number(length).Number(offset); }
    StreamBuilder& ExtraLength(uint8_t length)
    {
        Set[0].push_back(length);
        return *this;
    }
    StreamBuilder& Run(int32_t length) { return Number(-length); }
    StreamBuilder& RunBytes(const ByteVector& bytes)
    {
        PutBytes(Set[3], bytes);
        return *this;
    }
    StreamBuilder& PieceBits(std::initializer_list<int> bits)
    {
        for (const int bit : bits) PutBit(Writer, 1, bit != 0);
        return *this;
    }
    StreamBuilder& Extra(std::string_view bytes)
    {
        PutBytes(Set[4], Bytes(bytes));
        return *this;
    }
    // Stream bytes and bits as given, for numbers cut short.
    StreamBuilder& RawNumberBytes(const ByteVector& bytes)
    {
        PutBytes(Set[0], bytes);
        return *this;
    }
    StreamBuilder& RawBits2(std::initializer_list<int> bits)
    {
        for (const int bit : bits) PutBit(Writer, 2, bit != 0);
        return *this;
    }
};

SourceVariant Record(int32_t sourceSize, const StreamSet& streams, uint16_t groupSize, uint8_t flags,
                     uint8_t runPieceSize)
{
    SourceVariant record;
    record.SourceSize = sourceSize;
    for (int i = 0; i < StreamCount; ++i) record.StreamLength[i] = static_cast<int32_t>(streams[i].size());
    record.GroupSize = groupSize;
    record.DecoderFlags = flags;
    record.RunPieceSize = runPieceSize;
    return record;
}

void ExpectDecodes(const Decoded& decoded, const ByteVector& expected)
{
    EXPECT_EQ(decoded.Code, ResultCode::Ok);
    EXPECT_EQ(Text(decoded.Output), Text(expected));
    EXPECT_EQ(decoded.Total, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(decoded.Crc, Crc32Of(expected));
}

TEST(DeltaDecoderExamples, CopiesWithAddedExtraBytesAndALiteralRun)
{
    const ByteVector source = Bytes("ABCDEFGHIJ");
    StreamSet streams{ByteVector{0x04, 0x00, 0x02, 0x04, 0x02, 0x00, 0x02}, ByteVector{0x01}, ByteVector{0x10},
                      ByteVector{0x21, 0x21}, ByteVector{0x33, 0x33}};
    const Decoded decoded = Decode(source, Record(10, streams, 1, 0, 4), streams, 12);
    ExpectDecodes(decoded, Bytes("ABCDxyGHIJ!!"));
}

TEST(DeltaDecoderExamples, CopiesFromTheOutputWrittenSoFar)
{
    const ByteVector source = Bytes("abcd");
    StreamSet streams{ByteVector{0x02, 0x00, 0x00, 0x02, 0x00, 0x03, 0x01, 0x02, 0x06, 0x00}, ByteVector{},
                      ByteVector{0x80}, ByteVector{}, ByteVector{}};
    const Decoded decoded = Decode(source, Record(4, streams, 3, SpansOutputFlag, 4), streams, 9);
    ExpectDecodes(decoded, Bytes("abcdbcdcd"));
}

TEST(DeltaDecoder, EmptyNumberStreamWritesNothing)
{
    // Bytes in the other streams are never looked at.
    StreamSet streams{ByteVector{}, ByteVector{0xFF}, ByteVector{0xFF}, Bytes("xyz"), Bytes("xyz")};
    const Decoded decoded = Decode(Bytes("abc"), Record(3, streams, 1, 0, 4), streams, 0);
    ExpectDecodes(decoded, {});
    EXPECT_EQ(decoded.Crc, 0xFFFFFFFFu);
}

// Each case is a run of literal bytes whose length is written as wide as the
// size bound allows; the bit after the width flags in stream 1 is the run's
// mode bit, so a flag read where none belongs shows in the output.
TEST(DeltaDecoder, NumberWidthsFollowTheSizeBound)
{
    struct Case {
        const char* Name;
        int32_t Expected;  // with a 4-byte source and no flags, the size bound
        ByteVector Numbers;
        ByteVector Bits1;
        ByteVector Bits2;
        size_t RunLength;
    };
    const Case cases[] = {
        // Stream 2 carries only the sign: bit 0 = 1, a run.
        {"bound 255, one byte", 255, {0x01}, {0x01}, {0x01}, 1},
        // Second-byte flag, then sign: 0x0100 = 256.
        {"bound 256, two bytes", 256, {0x00, 0x01}, {0x01}, {0x03}, 256},
        // No third-byte flag below 65536: stream 1 bit 0 is the mode bit.
        {"bound 65535, two bytes", 65535, {0x01, 0x00}, {0x01}, {0x03}, 1},
        {"bound 65536, three bytes", 65536, {0x01, 0x00, 0x00}, {0x03}, {0x03}, 1},
        {"bound 16777215, three bytes", 16777215, {0x01, 0x00, 0x00}, {0x03}, {0x03}, 1},
        {"bound 16777216, four bytes", 16777216, {0x01, 0x00, 0x00, 0x00}, {0x07}, {0x03}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ByteVector run(c.RunLength);
        for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>('A' + i % 26);
        StreamSet streams{c.Numbers, c.Bits1, c.Bits2, run, {}};
        const Decoded decoded = Decode(Bytes("abcd"), Record(4, streams, 1, 0, 255), streams, c.Expected);
        ExpectDecodes(decoded, run);
    }
}

TEST(DeltaDecoder, SpansOutputWidensTheSizeBound)
{
    // 200 + 56 = 256 allows a second byte only with SpansOutput. Stream 2:
    // c has a second byte and is positive (a copy of 0x002C = 44 bytes), d
    // is one byte, 0. Read without the second byte, c would be a run of 44
    // with no run bytes to take.
    const ByteVector source(200, 'a');
    StreamSet streams{ByteVector{0x2C, 0x00, 0x00, 0x00}, {}, ByteVector{0x01}, {}, {}};
    ExpectDecodes(Decode(source, Record(200, streams, 1, SpansOutputFlag, 255), streams, 56), ByteVector(44, 'a'));
}

// Copies with literal extra bytes; x, y, z mark which extra bytes follow
// which copy, so a misplaced group boundary shows.
TEST(DeltaDecoder, CopyGroupsShareOneExtraLength)
{
    const ByteVector source = Bytes("abcdefgh");
    struct Case {
        const char* Name;
        uint16_t GroupSize;
        void (*Build)(StreamBuilder&);
        const char* Extra;
        const char* Expected;
    };
    const Case cases[] = {
        {"a group of two", 2,
         [](StreamBuilder& s) { s.Copy(1, 0).ExtraLength(1).Copy(1, 0).Copy(1, 0).ExtraLength(2); }, "xyzz",
         "axbyczz"},
        {"a skip shortens the current group", 2,
         [](StreamBuilder& s) { s.Copy(1, 0).ExtraLength(1).Number(0).Copy(1, 0).ExtraLength(2); }, "xyz",
         "axbyz"},
        {"zero with its sign bit set is a skip", 2,
         [](StreamBuilder& s) { s.Copy(1, 0).ExtraLength(1).Number(0, true).Copy(1, 0).ExtraLength(2); }, "xyz",
         "axbyz"},
        {"a skip at the end of a group ends grouping", 1,
         [](StreamBuilder& s) { s.Copy(1, 0).ExtraLength(1).Number(0).Copy(1, 0).Copy(1, 0); }, "xyz", "axbycz"},
        {"group size 0 keeps the first extra length", 0,
         [](StreamBuilder& s) { s.Copy(1, 0).ExtraLength(1).Copy(1, 0).Copy(1, 0); }, "xyz", "axbycz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StreamBuilder s(SizeBoundFor(8, 8, 0));
        c.Build(s);
        s.Extra(c.Extra);
        const Decoded decoded = Decode(source, Record(8, s.Set, c.GroupSize, LiteralExtraFlag, 4), s.Set, 8);
        ExpectDecodes(decoded, Bytes(c.Expected));
    }
}

TEST(DeltaDecoder, OffsetsCountFromTheEndOfTheLastCopiedRange)
{
    const ByteVector source = Bytes("abcdefgh");
    StreamBuilder s(SizeBoundFor(8, 10, 0));
    // Extra bytes do not move the next copy: 0 + 2 + 2 = 4, then 4 + 2 - 5 = 1.
    s.Copy(2, 0).ExtraLength(1).Copy(2, 2).Copy(3, -5).Extra("\x01\x01\x01");
    const Decoded decoded = Decode(source, Record(8, s.Set, 0, 0, 4), s.Set, 10);
    // "ab" + ('c' + 1); "ef" + ('g' + 1); "bcd" + ('e' + 1).
    ExpectDecodes(decoded, Bytes("abdefhbcdf"));
}

TEST(DeltaDecoder, SuccessiveRunsStartAtTheSameBase)
{
    const ByteVector source = Bytes("abcdefgh");
    StreamBuilder s(SizeBoundFor(8, 7, 0));
    // Copy "bc" and one extra byte added to 'd': base = 1 + 2 + 1 = 4.
    s.Copy(2, 1).ExtraLength(1).Extra("\x01");
    s.Run(2).RunBytes({1, 1}).PieceBits({0});
    s.Run(2).RunBytes({2, 2}).PieceBits({0});
    const Decoded decoded = Decode(source, Record(8, s.Set, 1, 0, 4), s.Set, 7);
    ExpectDecodes(decoded, Bytes("bcefggh"));
}

// A run of n bytes with piece size 4 is cut into the pieces listed; the
// first piece is literal and every later one is added to the source.
TEST(DeltaDecoder, RunsAreCutIntoPieces)
{
    const ByteVector source = Bytes("ABCDEFGHIJKLMNOP");
    struct Case {
        int32_t Length;
        std::vector<int32_t> Pieces;
    };
    const Case cases[] = {{3, {3}}, {4, {4}}, {7, {7}}, {8, {4, 4}}, {9, {4, 5}}, {13, {4, 4, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        StreamBuilder s(SizeBoundFor(16, 16, 0));
        s.Run(c.Length).RunBytes(ByteVector(static_cast<size_t>(c.Length), 1)).PieceBits({1, 0, 0, 0});
        // A second run of one byte takes the next mode bit.
        s.Run(1).RunBytes({1});
        ByteVector expected;
        int32_t at = 0;
        for (size_t piece = 0; piece < c.Pieces.size(); ++piece) {
            for (int32_t i = 0; i < c.Pieces[piece]; ++i, ++at) {
                expected.push_back(piece == 0 ? 1 : static_cast<uint8_t>(source[static_cast<size_t>(at)] + 1));
            }
        }
        // Bits after the pieces: 0 (added to the shared base, source byte 0).
        expected.push_back(static_cast<uint8_t>(source[0] + 1));
        const Decoded decoded = Decode(source, Record(16, s.Set, 1, 0, 4), s.Set, 16);
        ExpectDecodes(decoded, expected);
    }
}

TEST(DeltaDecoder, LiteralExtraWritesExtraBytesUnchanged)
{
    const ByteVector source = Bytes("abcd");
    for (const uint8_t flags : {uint8_t{0}, LiteralExtraFlag}) {
        SCOPED_TRACE(flags);
        StreamBuilder s(SizeBoundFor(4, 6, flags));
        s.Copy(2, 0).ExtraLength(2).Extra("\x01\x02");
        // Base 2 + 2 = 4 is the output's first byte: run bits still decide.
        s.Run(2).RunBytes({1, 1}).PieceBits({0});
        const Decoded decoded = Decode(source, Record(4, s.Set, 1, flags, 4), s.Set, 6);
        ExpectDecodes(decoded, flags == 0 ? Bytes("abdfbc") : Bytes("ab\x01\x02" "bc"));
    }
}

TEST(DeltaDecoder, PositionsFromTheBoundaryOnReadTheOutput)
{
    const ByteVector source = Bytes("abcd");
    for (const uint8_t flags : {uint8_t{0}, SpansOutputFlag}) {
        SCOPED_TRACE(flags);
        StreamBuilder s(SizeBoundFor(4, 6, flags));
        // 0 + 4 + 1 = 5: output byte 1.
        s.Copy(4, 0).ExtraLength(0).Copy(2, 1);
        ExpectDecodes(Decode(source, Record(4, s.Set, 0, flags, 4), s.Set, 6), Bytes("abcdbc"));
    }
}

TEST(DeltaDecoder, LongCopyFromTheOutputUsesItsOwnEarlierPieces)
{
    const ByteVector source = Bytes("xyz");
    ByteVector pattern(1024);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 256);
    StreamBuilder s(SizeBoundFor(3, 4024, 0));
    s.Run(1024).RunBytes(pattern).PieceBits({1, 1, 1, 1});  // pieces 255, 255, 255, 259
    // A copy of 3000 bytes from the output's start, position 3 + 0.
    s.Copy(3000, 3).ExtraLength(0);
    ByteVector expected;
    for (size_t i = 0; i < 4024; ++i) expected.push_back(pattern[i % 1024]);
    ExpectDecodes(Decode(source, Record(3, s.Set, 1, 0, 255), s.Set, 4024), expected);
}

TEST(DeltaDecoder, ReadsBeyondWhatAFileHoldsEndTheDecode)
{
    // The copy asks for 6 output bytes where 2 exist: nothing undelivered may
    // be written, so the decode ends as damaged after the first copy.
    const ByteVector source = Bytes("ab");
    StreamBuilder s(SizeBoundFor(2, 10, 0));
    s.Copy(2, 0).ExtraLength(0).Copy(6, 0).Run(1).RunBytes(Bytes("!")).PieceBits({1});
    const Decoded decoded = Decode(source, Record(2, s.Set, 0, 0, 4), s.Set, 10);
    EXPECT_EQ(decoded.Code, ResultCode::DamagedPackage);
    EXPECT_EQ(Text(decoded.Output), "ab");
}

TEST(DeltaDecoder, DamagedStreamsFail)
{
    const ByteVector source = Bytes("abcd");
    struct Case {
        const char* Name;
        ResultCode Expected;
        int32_t SourceSize;
        uint8_t RunPieceSize;
        void (*Build)(StreamBuilder&);
    };
    const Case cases[] = {
        {"stream 3 ends inside a run", ResultCode::DamagedPackage, 4, 4,
         [](StreamBuilder& s) { s.Run(4).RunBytes({1, 2}).PieceBits({1}); }},
        {"stream 4 ends inside extra bytes", ResultCode::DamagedPackage, 4, 4,
         [](StreamBuilder& s) { s.Copy(1, 0).ExtraLength(2).Extra("x"); }},
        {"stream 0 ends before an extra length", ResultCode::DamagedPackage, 4, 4,
         [](StreamBuilder& s) { s.Copy(1, 0); }},
        {"an added run with nothing under it", ResultCode::DamagedPackage, 0, 4,
         [](StreamBuilder& s) { s.Run(1).RunBytes({1}).PieceBits({0}); }},
        {"run piece size 0", ResultCode::DamagedPackage, 4, 0,
         [](StreamBuilder& s) { s.Run(1).RunBytes({1}).PieceBits({1}); }},
        {"a copy before the window", ResultCode::DamagedPackage, 4, 4,
         [](StreamBuilder& s) { s.Copy(2, -1).ExtraLength(0); }},
        {"a copy past the output written so far", ResultCode::DamagedPackage, 4, 4,
         [](StreamBuilder& s) { s.Copy(1, 4).ExtraLength(0); }},
        {"a copy reaching past the end of the source", ResultCode::DamagedPackage, 4, 4,
         [](StreamBuilder& s) { s.Copy(3, 2).ExtraLength(0); }},
        {"stream 0 ends inside a two-byte number", ResultCode::DamagedPackage, 300, 4,
         [](StreamBuilder& s) { s.RawNumberBytes({0x01}).RawBits2({1}); }},
        {"stream 1 ends before a run piece's bit", ResultCode::DamagedPackage, 4, 4,
         [](StreamBuilder& s) { s.Run(1).RunBytes({1}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StreamBuilder s(SizeBoundFor(c.SourceSize, 8, 0));
        c.Build(s);
        const Decoded decoded = Decode(source, Record(c.SourceSize, s.Set, 1, 0, c.RunPieceSize), s.Set, 8);
        EXPECT_EQ(decoded.Code, c.Expected);
    }
}

TEST(DeltaDecoder, OutputBeyondTheExpectedLengthEndsTheDecodeAtOnce)
{
    // A correct stream never writes more than the expected length; a damaged
    // one must not get to fill the disk before the checksum says so.
    const ByteVector source = Bytes("abcd");
    struct Case {
        const char* Name;
        void (*Build)(StreamBuilder&);
    };
    const Case cases[] = {
        {"a copy", [](StreamBuilder& s) { s.Copy(4, 0).ExtraLength(0).Copy(4, -4); }},
        {"extra bytes after a copy", [](StreamBuilder& s) { s.Copy(4, 0).ExtraLength(3).Extra("xyz"); }},
        {"a run", [](StreamBuilder& s) { s.Run(7).RunBytes(Bytes("1234567")).PieceBits({1}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StreamBuilder s(SizeBoundFor(4, 6, 0));
        c.Build(s);
        const Decoded decoded = Decode(source, Record(4, s.Set, 0, 0, 4), s.Set, 6);
        EXPECT_EQ(decoded.Code, ResultCode::DamagedPackage);
        EXPECT_LE(decoded.Total, 6);
    }
    {
        // A long copy from the output feeds on its own earlier pieces: a
        // few stream bytes could ask for gigabytes.
        const ByteVector kilobyte(1024, 'k');
        StreamBuilder s(SizeBoundFor(1024, 1 << 20, SpansOutputFlag));
        s.Copy(1024, 0).ExtraLength(0).Copy(1 << 20, 0);
        const Decoded decoded = Decode(kilobyte, Record(1024, s.Set, 0, SpansOutputFlag, 4), s.Set, 2048);
        EXPECT_EQ(decoded.Code, ResultCode::DamagedPackage);
        EXPECT_LE(decoded.Total, 2048);
    }
    // Exactly the expected length is fine (the extra bytes add 0 to "ab").
    StreamBuilder s(SizeBoundFor(4, 6, 0));
    s.Copy(4, 0).ExtraLength(2).Extra(std::string_view("\0\0", 2));
    ExpectDecodes(Decode(source, Record(4, s.Set, 0, 0, 4), s.Set, 6), Bytes("abcdab"));
}

// A handle that may not write is a denied write on Windows, not a full disk.
TEST(DeltaDecoder, OutputThatCannotBeWrittenSaysWhy)
{
    const std::string path = "delta_decoder_readonly.tmp";
    (void)DeleteForced(path);
    CloseFile(CreateNew(path));
    ScopedFile readOnly(OpenReadOnly(path));
    ASSERT_TRUE(readOnly);

    StreamBuilder s(SizeBoundFor(4, 4, 0));
    s.Copy(4, 0).ExtraLength(0);
    const Decoded decoded = Decode(Bytes("abcd"), Record(4, s.Set, 1, 0, 4), s.Set, 4, readOnly.Get());
#ifdef _WIN32
    EXPECT_EQ(decoded.Code, ResultCode::WriteDenied);
#else
    EXPECT_EQ(decoded.Code, ResultCode::DiskFull);
#endif
    readOnly.Reset();
    EXPECT_TRUE(DeleteForced(path));
}

// Targets made from the source by a few edits, or unrelated to it.
ByteVector Mutated(const ByteVector& source, std::mt19937& random)
{
    ByteVector target = source;
    const int edits = static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = target.empty() ? 0 : random() % (target.size() + 1);
        const size_t length = random() % 300;
        switch (random() % 3) {
        case 0:
            target.erase(target.begin() + static_cast<ptrdiff_t>(at),
                         target.begin() + static_cast<ptrdiff_t>(std::min(target.size(), at + length)));
            break;
        case 1:
            for (size_t i = 0; i < length; ++i) target.insert(target.begin() + static_cast<ptrdiff_t>(at), uint8_t(random()));
            break;
        default:
            for (size_t i = at; i < std::min(target.size(), at + length); ++i) target[i] = uint8_t(random());
            break;
        }
    }
    return target;
}

ByteVector RandomBytes(size_t size, std::mt19937& random)
{
    ByteVector bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 4);  // repetitive, like real files
    return bytes;
}

DecoderParams RandomParams(std::mt19937& random)
{
    DecoderParams params;
    params.GroupSize = static_cast<uint16_t>(random() % 4);
    params.DecoderFlags = static_cast<uint8_t>(random() % 4);
    params.RunPieceSize = static_cast<uint8_t>(1 + random() % 255);
    return params;
}

TEST(DeltaDecoderRoundTrip, SimpleEncodersDecodeToTheTarget)
{
    std::mt19937 random(20240611);
    // Sizes around the number width limits, with a few large ones.
    const size_t sizes[] = {0, 1, 17, 200, 255, 256, 1500, 5000, 70000};
    for (int round = 0; round < 24; ++round) {
        const ByteVector source = RandomBytes(sizes[random() % std::size(sizes)], random);
        const ByteVector target = round % 5 == 4 ? RandomBytes(sizes[random() % std::size(sizes)], random)
                                                 : Mutated(source, random);
        const DecoderParams params = RandomParams(random);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << source.size() << " -> " << target.size()
                                        << ", flags " << int(params.DecoderFlags) << ", piece "
                                        << int(params.RunPieceSize) << ", group " << params.GroupSize);
        VariantData literal;
        ASSERT_TRUE(EncodeAllLiteral(source, target, params, literal));
        EXPECT_EQ(literal.Record.SourceSize, static_cast<int32_t>(source.size()));
        EXPECT_EQ(literal.Record.SourceCrc, Crc32Of(source));
        ExpectDecodes(Decode(source, literal, static_cast<int32_t>(target.size())), target);

        VariantData copies;
        ASSERT_TRUE(EncodePrefixSuffix(source, target, params, copies));
        ExpectDecodes(Decode(source, copies, static_cast<int32_t>(target.size())), target);
    }
}

// Random valid command sequences from the delta writer: copies from the
// source and the output with extra bytes, added and literal runs, skips.
// The large rounds jump all over sources and outputs bigger than what the
// decoder keeps in memory of either.
TEST(DeltaDecoderRoundTrip, MixedCommandsDecodeToTheWritersOutput)
{
    struct Scale {
        int Rounds;
        uint32_t Source;    // largest source
        uint32_t Expected;  // largest output
        int Commands;
    };
    const Scale scales[] = {{16, 3000, 70000, 60}, {4, 300000, 600000, 500}};
    std::mt19937 random(7);
    for (const Scale& scale : scales) for (int round = 0; round < scale.Rounds; ++round) {
        // Every fourth small round with one-byte numbers.
        const bool small = scale.Source < 10000 && round % 4 == 0;
        const ByteVector source = RandomBytes(random() % (small ? 200 : scale.Source), random);
        const int32_t expected = static_cast<int32_t>(random() % (small ? 200 : scale.Expected));
        const DecoderParams params = RandomParams(random);
        SCOPED_TRACE(testing::Message() << "round " << round << " of sources up to " << scale.Source);
        DeltaWriter writer;
        StartDelta(writer, source, expected, params);
        for (int command = 0; command < scale.Commands; ++command) {
            const int64_t window = static_cast<int64_t>(source.size() + writer.Output.size());
            // A valid stream never writes past the expected length.
            const int64_t room = expected - static_cast<int64_t>(writer.Output.size());
            // Extra bytes must lie under the window too; those tests are the writer's.
            const size_t extraLength = CopyStartsGroup(writer) ? random() % 4 : size_t(writer.Commands.ExtraLen);
            const int kind = static_cast<int>(random() % 4);
            if (kind == 0 || room <= 0) {
                ASSERT_TRUE(PutSkip(writer, random() % 2 == 0));
            } else if (kind == 1 && window > 0 && room > static_cast<int64_t>(extraLength)) {
                // A copy that stays within the file its first byte lies in.
                const int64_t position = static_cast<int64_t>(random() % static_cast<uint64_t>(window));
                const int64_t end = position < static_cast<int64_t>(source.size())
                                        ? static_cast<int64_t>(source.size())
                                        : window;
                const int64_t longest = std::min<int64_t>(end - position, room - static_cast<int64_t>(extraLength));
                const int32_t length = static_cast<int32_t>(1 + random() % static_cast<uint64_t>(longest));
                ByteVector extra = RandomBytes(extraLength, random);
                // Offsets too long for the size bound are refused; a refused
                // command writes nothing, so the writer can go on.
                if (!PutCopy(writer, position, length, extra)) writer.Commands.Failed = false;
            } else {
                const size_t most =
                    std::min<size_t>({600, MaxMagnitude(writer.Commands.SizeBound), static_cast<size_t>(room)});
                const ByteVector bytes = RandomBytes(1 + random() % most, random);
                const RunMode mode = random() % 2 == 0 ? RunMode::Literal : RunMode::AddedWherePossible;
                ASSERT_TRUE(PutRun(writer, bytes, mode));
            }
        }
        const VariantData variant = FinishDelta(writer);
        ExpectDecodes(Decode(source, variant, expected), writer.Output);
    }
}

}  // namespace
