// The reference transform on real images that MinGW built for this test
// (two versions of a small program, for x86-64 and x86, one without
// relocations, and a C++ program with exception handlers): it decodes back byte for byte, also after random damage to
// the image, and an encoded form that is damaged is refused, never misread.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pe/pe_layout.h"
#include "pe/reference_transform.h"
#include "tests/tools/test_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sample(const std::string& name)
{
    return FileBytes(std::string(QRV_PE_SAMPLES) + "/" + name);
}

const char* const Samples[] = {"sample_v1_x64.exe",          "sample_v2_x64.exe",     "sample_v1_x86.exe",
                               "sample_v2_x86.exe",          "sample_v1_x64_norelocs.exe",
                               "sample_cpp_v1_x64.exe",      "sample_cpp_v2_x64.exe"};

int CountOf(const std::vector<ReferenceField>& fields, ReferenceKind kind)
{
    return static_cast<int>(std::count_if(fields.begin(), fields.end(), [&](const ReferenceField& f) { return f.Kind == kind; }));
}

TEST(ReferenceTransform, RealImagesDecodeBackExactly)
{
    for (const char* name : Samples) {
        const Bytes file = Sample(name);
        ASSERT_FALSE(file.empty()) << name;
        PeImage image;
        ASSERT_EQ(ReadPeImage(file, image), PeVerdict::Transformable) << name;
        for (const uint8_t sets : {0, 1, 3}) {
            SCOPED_TRACE(std::string(name) + " sets " + std::to_string(sets));
            const bool withExceptions = (sets & ExceptionFields) != 0;
            std::vector<ReferenceField> fields;
            ASSERT_TRUE(FindReferenceFields(file, image, sets, fields));
            const bool x64 = image.Mode == CodeMode::X64;
            EXPECT_GT(CountOf(fields, ReferenceKind::Rel32), 50);
            EXPECT_EQ(CountOf(fields, ReferenceKind::RipDisp32) > 50, x64);
            const bool relocated = std::string(name).find("norelocs") == std::string::npos;
            EXPECT_EQ(CountOf(fields, x64 ? ReferenceKind::Abs64 : ReferenceKind::Abs32) > 10, relocated);
            EXPECT_EQ(CountOf(fields, ReferenceKind::Rva32) > 10, x64 && withExceptions);

            Bytes encoded;
            ASSERT_EQ(EncodeByRank(file, sets, encoded), TransformResult::Done);
            EXPECT_NE(Bytes(encoded.end() - static_cast<ptrdiff_t>(file.size()), encoded.end()), file);
            Bytes decoded;
            ASSERT_EQ(DecodeTransformed(encoded, decoded), TransformResult::Done);
            EXPECT_TRUE(decoded == file);
        }
    }
}

// Large images go through the sink in many pieces, fields that straddle two
// of them included; a sink that refuses a piece stops the work there. The
// x86-64 one's handlers (the C++ runtime's) have tables whose rvas are
// found too.
TEST(ReferenceTransform, LargeImagesGoThroughPieceByPiece)
{
    std::string list = QRV_PE_LIBRARIES;
    for (size_t start = 0; start < list.size();) {
        const size_t end = std::min(list.find('|', start), list.size());
        const std::string path = list.substr(start, end - start);
        start = end + 1;
        SCOPED_TRACE(path);
        const Bytes file = FileBytes(path);
        PeImage image;
        std::vector<ReferenceField> fields;
        ASSERT_EQ(ReadPeImage(file, image), PeVerdict::Transformable);
        ASSERT_TRUE(FindReferenceFields(file, image, true, fields));
        const auto straddles = [](const ReferenceField& f) {
            return f.Offset / TransformPieceSize != (f.Offset + FieldSize(f.Kind) - 1) / TransformPieceSize;
        };
        EXPECT_GT(std::count_if(fields.begin(), fields.end(), straddles), 0);
        Bytes encoded;
        int pieces = 0;
        ASSERT_EQ(EncodeByRank(file, true,
                               [&](std::span<const uint8_t> piece) {
                                   ++pieces;
                                   encoded.insert(encoded.end(), piece.begin(), piece.end());
                                   return true;
                               }),
                  TransformResult::Done);
        EXPECT_GT(pieces, 10);
        EXPECT_GT(LabelCountOf(encoded), 10000u);
        Bytes decoded;
        ASSERT_EQ(DecodeTransformed(encoded, decoded), TransformResult::Done);
        EXPECT_TRUE(decoded == file);

        std::vector<ReferenceField> withTables;
        ASSERT_TRUE(FindReferenceFields(file, image, ExceptionFields | HandlerTableFields, withTables));
        EXPECT_EQ(withTables.size() > fields.size() + 1000, image.Mode == CodeMode::X64);
        ASSERT_EQ(EncodeByRank(file, ExceptionFields | HandlerTableFields, encoded), TransformResult::Done);
        ASSERT_EQ(DecodeTransformed(encoded, decoded), TransformResult::Done);
        EXPECT_TRUE(decoded == file);

        int taken = 0;
        const auto refuseSecond = [&](std::span<const uint8_t>) { return ++taken < 2; };
        EXPECT_EQ(EncodeByRank(file, true, refuseSecond), TransformResult::Refused);
        EXPECT_EQ(taken, 2);
        taken = 0;
        EXPECT_EQ(DecodeTransformed(encoded, refuseSecond), TransformResult::Refused);
        EXPECT_EQ(taken, 2);
    }
}

// Whatever the damage, an image that still reads as one decodes back.
TEST(ReferenceTransform, DamagedImagesStillDecodeBack)
{
    for (const char* name : {"sample_v1_x64.exe", "sample_v1_x86.exe"}) {
        const Bytes original = Sample(name);
        std::mt19937 random(7);
        int transformed = 0;
        for (int round = 0; round < 150; ++round) {
            Bytes file = original;
            const int changes = 1 + static_cast<int>(random() % 16);
            for (int i = 0; i < changes; ++i) {
                // Half of the damage in the first pages, where the headers
                // and the start of the code are.
                const size_t range = random() % 2 ? 4096 : file.size();
                file[random() % range] = static_cast<uint8_t>(random());
            }
            Bytes encoded;
            if (EncodeByRank(file, static_cast<uint8_t>(round % 3 == 2 ? 3 : round % 2), encoded) != TransformResult::Done)
                continue;
            ++transformed;
            Bytes decoded;
            ASSERT_EQ(DecodeTransformed(encoded, decoded), TransformResult::Done) << name << " round " << round;
            ASSERT_TRUE(decoded == file) << name << " round " << round;
        }
        EXPECT_GT(transformed, 50);
    }
}

// An exception directory laid over the headers or the relocation table
// (found by the fuzzer) is not rewritten: the inverse reads those before it
// rewrites anything. The image still transforms without that directory.
TEST(ReferenceTransform, ExceptionDirectoryOverTheHeadersOrRelocationsIsLeftAlone)
{
    const Bytes x64 = Sample("sample_v1_x64.exe");
    PeImage image;
    ASSERT_EQ(ReadPeImage(x64, image), PeVerdict::Transformable);
    uint32_t relocations = 0;
    ASSERT_TRUE(RvaOfOffset(image, image.Relocations.Offset, relocations));
    const uint32_t pe = PeLayout::LoadLe32(x64.data() + PeLayout::DosNewHeaderOffset);
    const uint32_t directory = pe + PeLayout::PeSignatureSize + PeLayout::CoffHeaderSize +
                               PeLayout::Optional64Directories + 3 * 8;
    for (const uint32_t rva : {0u, relocations}) {
        SCOPED_TRACE(rva);
        Bytes file = x64;
        PeLayout::StoreLe32(file.data() + directory, rva);
        PeLayout::StoreLe32(file.data() + directory + 4, 36);
        Bytes encoded;
        EXPECT_EQ(EncodeByRank(file, ExceptionFields, encoded), TransformResult::NotTransformable);
        ASSERT_EQ(EncodeByRank(file, 0, encoded), TransformResult::Done);
        Bytes decoded;
        ASSERT_EQ(DecodeTransformed(encoded, decoded), TransformResult::Done);
        EXPECT_TRUE(decoded == file);
    }
}

TEST(ReferenceTransform, WhatIsNoImageOfOursIsLeftAlone)
{
    const Bytes x64 = Sample("sample_v1_x64.exe");
    PeImage image;
    ASSERT_EQ(ReadPeImage(x64, image), PeVerdict::Transformable);
    const uint32_t pe = PeLayout::LoadLe32(x64.data() + PeLayout::DosNewHeaderOffset);
    const uint32_t optional = pe + PeLayout::PeSignatureSize + PeLayout::CoffHeaderSize;
    struct Case {
        const char* What;
        Bytes File;
    };
    std::vector<Case> cases = {{"empty", {}}, {"text", Bytes(5000, 'a')}};
    Bytes arm = x64;
    PeLayout::StoreLe32(arm.data() + pe + 4, 0xAA64);  // another machine
    cases.push_back({"ARM64", arm});
    Bytes clr = x64;
    PeLayout::StoreLe32(clr.data() + optional + PeLayout::Optional64Directories + 14 * 8 + 4, 72);
    cases.push_back({".NET", clr});
    Bytes cut(x64.begin(), x64.begin() + 300);
    cases.push_back({"headers cut short", cut});
    Bytes badReloc = x64;
    PeLayout::StoreLe32(badReloc.data() + image.Relocations.Offset + 4, 3);  // a block of 3 bytes
    cases.push_back({"relocation block that does not read", badReloc});
    for (const Case& c : cases) {
        Bytes encoded;
        EXPECT_EQ(EncodeByRank(c.File, true, encoded), TransformResult::NotTransformable) << c.What;
    }
}

TEST(ReferenceTransform, DamagedEncodingsAreRefused)
{
    const Bytes file = Sample("sample_v1_x64.exe");
    Bytes good;
    ASSERT_EQ(EncodeByRank(file, true, good), TransformResult::Done);
    const uint32_t labels = PeLayout::LoadLe32(good.data() + 12);
    const size_t imageStart = good.size() - file.size();
    PeImage image;
    ASSERT_EQ(ReadPeImage(file, image), PeVerdict::Transformable);
    std::vector<ReferenceField> fields;
    ASSERT_TRUE(FindReferenceFields(file, image, true, fields));
    ASSERT_FALSE(fields.empty());

    struct Case {
        const char* What;
        void (*Damage)(Bytes&, uint32_t labels, size_t imageStart, uint32_t fieldOffset);
    };
    const Case cases[] = {
        {"cut inside the header", [](Bytes& b, uint32_t, size_t, uint32_t) { b.resize(10); }},
        {"another magic", [](Bytes& b, uint32_t, size_t, uint32_t) { b[0] = 'X'; }},
        {"another version", [](Bytes& b, uint32_t, size_t, uint32_t) { b[4] = 2; }},
        {"another machine", [](Bytes& b, uint32_t, size_t, uint32_t) { b[5] = 0; }},
        {"an unknown flag", [](Bytes& b, uint32_t, size_t, uint32_t) { b[6] |= 0x80; }},
        {"more labels than any image has", [](Bytes& b, uint32_t, size_t, uint32_t) { PeLayout::StoreLe32(b.data() + 12, MaxLabels + 1); }},
        {"a label more than the table holds",
         [](Bytes& b, uint32_t count, size_t, uint32_t) { PeLayout::StoreLe32(b.data() + 12, count + 1); }},
        {"an image longer than what follows",
         [](Bytes& b, uint32_t, size_t, uint32_t) { PeLayout::StoreLe32(b.data() + 8, PeLayout::LoadLe32(b.data() + 8) + 1); }},
        {"cut inside the table", [](Bytes& b, uint32_t, size_t, uint32_t) { b.resize(TransformHeaderSize + 3); }},
        {"a field's label out of range",
         [](Bytes& b, uint32_t count, size_t start, uint32_t offset) { PeLayout::StoreLe32(b.data() + start + offset, count); }},
        {"an image that no longer reads", [](Bytes& b, uint32_t, size_t start, uint32_t) { b[start] = 0; }},
    };
    for (const Case& c : cases) {
        Bytes damaged = good;
        c.Damage(damaged, labels, imageStart, fields.front().Offset);
        Bytes decoded;
        EXPECT_EQ(DecodeTransformed(damaged, decoded), TransformResult::Damaged) << c.What;
    }
}

}  // namespace
