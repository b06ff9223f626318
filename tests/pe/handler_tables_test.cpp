// The fields of the exception handlers' tables, on a small x86-64 image
// laid out here as MSVC lays out a C++ function's tables (MinGW builds
// none): every rva in them is found, the image decodes back after any
// damage, and an encoded form whose tables' labels are damaged is refused;
// and on a C++ program that MinGW built, the handlers' fields.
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
using namespace PeLayout;

constexpr uint32_t RdataRaw = 0x400;  // .rdata: rva 0x2000

uint32_t RdataOffset(uint32_t rva)
{
    return rva - 0x2000 + RdataRaw;
}

void Put(Bytes& b, uint32_t offset, std::initializer_list<uint32_t> words)
{
    for (const uint32_t w : words) {
        StoreLe32(b.data() + offset, w);
        offset += 4;
    }
}

void PutSection(Bytes& b, int index, uint32_t rva, uint32_t raw, uint32_t size, uint32_t characteristics)
{
    const uint32_t at = 0x148 + 40 * static_cast<uint32_t>(index);
    Put(b, at + SectionVirtualSize, {size, rva, size, raw});
    Put(b, at + SectionCharacteristics, {characteristics});
}

// Three functions: one with a C++ handler (an unwind map of two states,
// a try block with one catch, three ip-to-state entries), one whose unwind
// info is chained to another function's, and one sharing the first's.
Bytes SampleImage()
{
    Bytes b(0xA00, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put(b, DosNewHeaderOffset, {0x40});
    Put(b, 0x40, {PeSignature, MachineAmd64 | 3u << 16, 0, 0, 0, 0x22u << 16 | 0xF0});
    const uint32_t opt = 0x58;
    Put(b, opt, {OptionalMagic64});
    Put(b, opt + Optional64ImageBase, {0x40000000, 1, 0x1000, 0x200});
    Put(b, opt + 56, {0x4000, 0x200});
    Put(b, opt + Optional64Directories - 4, {16});
    Put(b, opt + Optional64Directories + DirectoryException * 8, {0x3000, 36});
    PutSection(b, 0, 0x1000, 0x200, 0x200, SectionCode | SectionExecute);
    PutSection(b, 1, 0x2000, RdataRaw, 0x400, 0x40000040);
    PutSection(b, 2, 0x3000, 0x800, 0x200, 0x40000040);
    std::fill(b.begin() + 0x200, b.begin() + 0x400, uint8_t{0xCC});
    b[0x200] = 0xE8;  // call 0x1100
    Put(b, 0x201, {0xFB});

    Put(b, RdataOffset(0x2000), {0x00010409, 0x4204, 0x1180, 0x2100});  // EHANDLER, one code, handler, FuncInfo
    Put(b, RdataOffset(0x2040), {0x00000021, 0x1000, 0x1040, 0x2000});  // chained
    Put(b, RdataOffset(0x2100), {0x19930522, 2, 0x2200, 1, 0x2240, 3, 0x2280, 0x28, 0, 1});
    Put(b, RdataOffset(0x2200), {0xFFFFFFFF, 0x1190, 0, 0x11A0});
    Put(b, RdataOffset(0x2240), {0, 0, 1, 1, 0x22C0});
    Put(b, RdataOffset(0x2280), {0x1000, 0xFFFFFFFF, 0x1010, 0, 0x1020, 0xFFFFFFFF});
    Put(b, RdataOffset(0x22C0), {0x40, 0x2300, 0x30, 0x11B0, 0x38});
    Put(b, 0x800, {0x1000, 0x1040, 0x2000, 0x1040, 0x1080, 0x2040, 0x1080, 0x10C0, 0x2000});
    return b;
}

std::vector<uint32_t> TableFieldOffsets(const Bytes& file)
{
    PeImage image;
    std::vector<ReferenceField> without;
    std::vector<ReferenceField> with;
    if (ReadPeImage(file, image) != PeVerdict::Transformable ||
        !FindReferenceFields(file, image, ExceptionFields, without) ||
        !FindReferenceFields(file, image, ExceptionFields | HandlerTableFields, with))
        return {};
    std::vector<uint32_t> added;
    for (const ReferenceField& f : with) {
        const bool before = std::any_of(without.begin(), without.end(), [&](const ReferenceField& w) { return w.Offset == f.Offset; });
        if (!before) {
            EXPECT_EQ(f.Kind, ReferenceKind::Rva32);
            added.push_back(f.Offset);
        }
    }
    return added;
}

TEST(HandlerTables, EveryRvaOfTheTablesIsFound)
{
    const Bytes file = SampleImage();
    std::vector<uint32_t> expected;
    for (const uint32_t rva : {0x2008u, 0x200Cu,                             // handler, FuncInfo
                               0x2044u, 0x2048u, 0x204Cu,                    // the chained function
                               0x2108u, 0x2110u, 0x2118u, 0x2120u,           // FuncInfo's tables
                               0x2204u, 0x220Cu, 0x2250u,                    // actions, catch handlers
                               0x2280u, 0x2288u, 0x2290u, 0x22C4u, 0x22CCu}) // ips, type, handler
        expected.push_back(RdataOffset(rva));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TableFieldOffsets(file), expected);

    // Without the exception directory's fields the same tables are found.
    PeImage image;
    ASSERT_EQ(ReadPeImage(file, image), PeVerdict::Transformable);
    std::vector<ReferenceField> plain;
    ASSERT_TRUE(FindReferenceFields(file, image, HandlerTableFields, plain));
    EXPECT_EQ(plain.size(), 1 + expected.size());  // the call's rel32 beside them

    // A structure that meets a field or a code section is not followed: a
    // FuncInfo moved into the code is left alone.
    Bytes moved = file;
    Put(moved, RdataOffset(0x200C), {0x1100});
    Put(moved, 0x300, {0x19930522, 2, 0x2200});
    EXPECT_EQ(TableFieldOffsets(moved).size(), 5u);  // the handler, its data and the chained function's three
}

// MinGW's C++ functions name their handler (the C++ runtime's) and an rva
// as its data (the function's tables): both are found for each.
TEST(HandlerTables, RealHandlersAndTheirDataAreFound)
{
    for (const char* name : {"sample_cpp_v1_x64.exe", "sample_cpp_v2_x64.exe"}) {
        SCOPED_TRACE(name);
        const Bytes file = FileBytes(std::string(QRV_PE_SAMPLES) + "/" + name);
        const std::vector<uint32_t> added = TableFieldOffsets(file);
        EXPECT_GT(added.size(), 20u);
        Bytes encoded;
        ASSERT_EQ(EncodeByRank(file, ExceptionFields | HandlerTableFields, encoded), TransformResult::Done);
        Bytes decoded;
        ASSERT_EQ(DecodeTransformed(encoded, decoded), TransformResult::Done);
        EXPECT_TRUE(decoded == file);
    }
}

// Encode then decode gives the image back, whole or damaged anywhere in
// the tables, with every set of fields.
TEST(HandlerTables, ImagesDecodeBackWhateverTheirTables)
{
    const Bytes original = SampleImage();
    std::mt19937 random(11);
    int transformed = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes file = original;
        const int changes = round == 0 ? 0 : 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            // Most of the damage in the tables and the exception directory.
            const uint32_t at = random() % 4 != 0 ? RdataOffset(0x2000) + random() % 0x340 : 0x800 + random() % 36;
            file[at] = random() % 2 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(file[at] ^ 1u << (random() % 8));
        }
        for (const uint8_t sets : {0, 1, 2, 3}) {
            Bytes encoded;
            if (EncodeByRank(file, sets, encoded) != TransformResult::Done) continue;
            ++transformed;
            EXPECT_EQ(encoded[4], (sets & HandlerTableFields) != 0 ? 2 : 1);
            Bytes decoded;
            ASSERT_EQ(DecodeTransformed(encoded, decoded), TransformResult::Done) << "round " << round;
            ASSERT_TRUE(decoded == file) << "round " << round << " sets " << int(sets);
        }
    }
    EXPECT_GT(transformed, 1500);
}

TEST(HandlerTables, DamagedTablesAreRefused)
{
    const Bytes file = SampleImage();
    Bytes good;
    ASSERT_EQ(EncodeByRank(file, ExceptionFields | HandlerTableFields, good), TransformResult::Done);
    const uint32_t labels = LoadLe32(good.data() + 12);
    const size_t imageStart = good.size() - file.size();
    struct Case {
        const char* What;
        size_t At;
        uint32_t Value;
        bool Byte;
    };
    const Case cases[] = {
        {"version 1 with the tables' flag", 4, 1, true},
        {"a FuncInfo's label out of range", imageStart + RdataOffset(0x200C), labels, false},
        {"an unwind map's label out of range", imageStart + RdataOffset(0x2108), labels + 7, false},
        {"a catch's handler array's label out of range", imageStart + RdataOffset(0x2250), UINT32_MAX, false},
        {"an unwind info's label out of range, through the directory", imageStart + 0x808, labels, false},
    };
    for (const Case& c : cases) {
        Bytes damaged = good;
        if (c.Byte) {
            damaged[c.At] = static_cast<uint8_t>(c.Value);
        } else {
            StoreLe32(damaged.data() + c.At, c.Value);
        }
        Bytes decoded;
        EXPECT_EQ(DecodeTransformed(damaged, decoded), TransformResult::Damaged) << c.What;
    }
}

}  // namespace
