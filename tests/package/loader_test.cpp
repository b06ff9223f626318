// The package load: locating header and payload from the trailer, stored and
// inflated payloads, the two text blocks, and every way a package can fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string_view>

#include "package/container_format.h"
#include "package/loader.h"
#include "package/payload_extraction.h"
#include "package_fixture.h"

namespace {

using namespace std::string_literals;

std::vector<uint8_t> Concat(std::initializer_list<std::span<const uint8_t>> blocks)
{
    std::vector<uint8_t> all;
    for (auto block : blocks) all.insert(all.end(), block.begin(), block.end());
    return all;
}

// The payload's method as the writer's parts say it.
PackageParts PartsFor(PayloadMethod method)
{
    return PackageParts{.Compressed = method != PayloadMethod::Stored, .Lzma = method == PayloadMethod::Lzma};
}

class LoadTexts : public PackageTest, public ::testing::WithParamInterface<PayloadMethod> {};

// Folders of several chunks: stored, inflated from many input chunks
// (random bytes) and from few input bytes into many output chunks (a pattern).
TEST_P(LoadTexts, SplitsPayloadIntoTextsAndFolderRecords)
{
    const std::string text1 = "opaque text 1";
    const std::string description = "第一行\0第二行\0"s;
    const auto stub = SampleStub();
    const int32_t chunk = Container::ChunkSize;
    for (const auto& folder : {PatternBytes(3 * chunk + 100), RandomBytes(2 * chunk + 300, 5)}) {
        SCOPED_TRACE(folder.size());
        PackageParts parts = PartsFor(GetParam());
        parts.Stub = stub;
        parts.TextBlock1 = BytesOf(text1);
        parts.Description = BytesOf(description);
        parts.FolderData = folder;

        ASSERT_EQ(LoadBytes(Build(parts)), ResultCode::Ok);
        EXPECT_EQ(package_.Header.Method(), GetParam());
        EXPECT_EQ(package_.Description, "第一行\x01第二行\x01");
        EXPECT_EQ(package_.FolderRecordsStart, static_cast<int32_t>(text1.size() + description.size()));
        EXPECT_EQ(PayloadContent(), Concat({BytesOf(text1), BytesOf(description), folder}));
        // The folder records begin where the loader says.
        uint8_t first[4];
        ASSERT_TRUE(SeekPayload(reader_, package_.FolderRecordsStart));
        ASSERT_TRUE(ReadPayloadBytes(reader_, first, sizeof first));
        EXPECT_EQ(std::vector<uint8_t>(first, first + 4), std::vector<uint8_t>(folder.begin(), folder.begin() + 4));
        package_.Payload.Reset();
    }
}

TEST_P(LoadTexts, EmptyDescriptionLeavesNothingToShow)
{
    const std::string text1(40, 'x');
    const auto folder = PatternBytes(10);
    PackageParts parts = PartsFor(GetParam());
    parts.TextBlock1 = BytesOf(text1);
    parts.FolderData = folder;

    ASSERT_EQ(LoadBytes(Build(parts)), ResultCode::Ok);
    EXPECT_TRUE(package_.Description.empty());
    EXPECT_EQ(package_.FolderRecordsStart, 40);
}

TEST_P(LoadTexts, TextBlocksAtTheirLimitsLoad)
{
    const std::string text1(1001, 'a');
    const std::string description(1002, '\0');
    PackageParts parts = PartsFor(GetParam());
    parts.TextBlock1 = BytesOf(text1);
    parts.Description = BytesOf(description);

    ASSERT_EQ(LoadBytes(Build(parts)), ResultCode::Ok);
    EXPECT_EQ(package_.Description, std::string(1002, '\x01'));
    EXPECT_EQ(package_.FolderRecordsStart, 2003);
}

// Lead bytes, the flag bits of no meaning, the opaque block (with no
// extension announced) and the trailer's second word are carried but never
// read.
TEST_P(LoadTexts, UnreadFieldsMayHoldAnything)
{
    const std::string description = "說明";
    const auto folder = RandomBytes(1500, 7);
    PackageParts parts = PartsFor(GetParam());
    parts.OtherFlags = 0xF8;  // every flag that names no method and no extension
    parts.TrailerWord2 = 0xFFFFFFFF;
    parts.Lead.fill(0xFF);
    parts.OpaqueBlock.fill(0xA5);
    parts.Description = BytesOf(description);
    parts.FolderData = folder;

    ASSERT_EQ(LoadBytes(Build(parts)), ResultCode::Ok);
    EXPECT_EQ(package_.Description, description);
    EXPECT_EQ(PayloadContent(), Concat({BytesOf(description), folder}));
}

// The Windows builds write no LZMA payloads (they carry the decoder alone):
// the applier's decoding of those is tested with packages of the builder.
#ifdef QRV_WRITER_LZMA
INSTANTIATE_TEST_SUITE_P(Payload, LoadTexts,
                         ::testing::Values(PayloadMethod::Stored, PayloadMethod::Deflate, PayloadMethod::Lzma),
                         [](const auto& row) {
                             return row.param == PayloadMethod::Lzma ? "Lzma"
                                    : row.param == PayloadMethod::Deflate ? "Compressed" : "Stored";
                         });
#else
INSTANTIATE_TEST_SUITE_P(Payload, LoadTexts, ::testing::Values(PayloadMethod::Stored, PayloadMethod::Deflate),
                         [](const auto& row) { return row.param == PayloadMethod::Deflate ? "Compressed" : "Stored"; });
#endif

// A stream that ends before its payload area does: what follows it is never
// decoded, whether the end falls in the first chunk or a later one.
TEST_F(PackageTest, CompressedStreamEndingInsideAChunkIgnoresTheRest)
{
    const int32_t chunk = Container::ChunkSize;
    for (const auto& folder : {PatternBytes(700), RandomBytes(chunk + 1500, 3)}) {
        SCOPED_TRACE(folder.size());
        PackageParts parts{.Compressed = true, .FolderData = folder};
        auto package = Build(parts);
        ExtendPayloadArea(package, RandomBytes(2 * chunk + 2500, 9));

        ASSERT_EQ(LoadBytes(package), ResultCode::Ok);
        EXPECT_EQ(PayloadContent(), folder);
        package_.Payload.Reset();
    }
}

TEST_F(PackageTest, MissingPackageFileCannotBeOpened)
{
    EXPECT_EQ(LoadPackage(PathOf("absent.exe"), package_), ResultCode::CannotOpenPackage);
    EXPECT_FALSE(package_.Payload);
}

struct Damage {
    const char* Name;
    bool Compressed;
    std::function<void(std::vector<uint8_t>&)> Apply;
    ResultCode Expected;
};

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.Name;
}

class DamagedPackage : public PackageTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedPackage, FailsWithItsCodeAndLeavesNoPayload)
{
    const std::string text1 = "t1";
    const std::string description = "desc";
    const auto folder = PatternBytes(1500);
    const auto stub = SampleStub();
    PackageParts parts{.Stub = stub, .Compressed = GetParam().Compressed};
    parts.TextBlock1 = BytesOf(text1);
    parts.Description = BytesOf(description);
    parts.FolderData = folder;
    auto package = Build(parts);
    GetParam().Apply(package);

    EXPECT_EQ(LoadBytes(package), GetParam().Expected);
    EXPECT_FALSE(package_.Payload);
}

void SetLengths(std::vector<uint8_t>& package, uint16_t length1, uint16_t length2)
{
    Container::StoreLe16(Header(package) + Container::TextLength1Offset, length1);
    Container::StoreLe16(Header(package) + Container::TextLength2Offset, length2);
}

const Damage Damages[] = {
    {"DistanceBelowHeaderAndTrailer", false, [](auto& p) { SetDistance(p, 85); }, ResultCode::UnreadablePackage},
    {"DistanceZero", false, [](auto& p) { SetDistance(p, 0); }, ResultCode::UnreadablePackage},
    {"DistanceBeyondFile", false, [](auto& p) { SetDistance(p, static_cast<uint32_t>(p.size() + 1)); },
     ResultCode::UnreadablePackage},
    {"DistanceNegativeAsSigned", false, [](auto& p) { SetDistance(p, 0xFFFFFFF0u); },
     ResultCode::UnreadablePackage},
    {"FileShorterThanTrailer", false, [](auto& p) { p.resize(5); }, ResultCode::UnreadablePackage},
    {"EmptyFile", false, [](auto& p) { p.clear(); }, ResultCode::UnreadablePackage},
    {"CompressedAreaCutShort", true, [](auto& p) { CutPayloadArea(p, 5); }, ResultCode::DamagedPackage},
    {"CompressedAreaEmpty", true, [](auto& p) { CutPayloadArea(p, Distance(p) - Container::MinDistance); },
     ResultCode::DamagedPackage},
    // Block type 3 does not exist in deflate.
    {"CorruptDeflateData", true, [](auto& p) { p[PayloadAreaStart(p)] = 0x07; }, ResultCode::DamagedPackage},
    {"FirstTextOverLimit", false, [](auto& p) { SetLengths(p, 1002, 0); }, ResultCode::NotAPackage},
    {"SecondTextOverLimit", false, [](auto& p) { SetLengths(p, 0, 1003); }, ResultCode::NotAPackage},
    // Both blocks within their limits, together longer than the 1506-byte payload.
    {"TextsLongerThanStoredPayload", false, [](auto& p) { SetLengths(p, 1001, 1002); }, ResultCode::NotAPackage},
    {"TextsLongerThanCompressedPayload", true, [](auto& p) { SetLengths(p, 1001, 1002); },
     ResultCode::NotAPackage},
};

INSTANTIATE_TEST_SUITE_P(Package, DamagedPackage, ::testing::ValuesIn(Damages),
                         [](const auto& row) { return std::string(row.param.Name); });

#ifdef QRV_WRITER_LZMA
// An .xz area that is cut short, damaged or not .xz at all is a damaged
// package; what follows a whole stream is never read.
TEST_F(PackageTest, LzmaAreasThatDoNotDecodeAreDamaged)
{
    const auto folder = RandomBytes(Container::ChunkSize + 1500, 3);
    PackageParts lzma = PartsFor(PayloadMethod::Lzma);
    lzma.FolderData = folder;
    PackageParts stored = PartsFor(PayloadMethod::Stored);
    stored.FolderData = folder;
    struct Case {
        const char* What;
        const PackageParts& Parts;
        std::function<void(std::vector<uint8_t>&)> Edit;
        ResultCode Expected;
    } const cases[] = {
        {"whole", lzma, [](auto&) {}, ResultCode::Ok},
        {"bytes behind the stream", lzma, [](auto& p) { ExtendPayloadArea(p, RandomBytes(3000, 9)); }, ResultCode::Ok},
        {"cut short", lzma, [](auto& p) { CutPayloadArea(p, 5); }, ResultCode::DamagedPackage},
        {"empty", lzma, [](auto& p) { CutPayloadArea(p, Distance(p) - Container::MinDistance); },
         ResultCode::DamagedPackage},
        {"a byte of the data changed", lzma, [](auto& p) { p[PayloadAreaStart(p) + 40] ^= 0x55; },
         ResultCode::DamagedPackage},
        {"a stored payload marked as .xz", stored,
         [](auto& p) { Header(p)[Container::FlagsOffset] |= Container::LzmaFlag; }, ResultCode::DamagedPackage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto package = Build(c.Parts);
        c.Edit(package);
        EXPECT_EQ(LoadBytes(package), c.Expected);
        if (c.Expected == ResultCode::Ok) {
            EXPECT_EQ(PayloadContent(), folder);
        } else {
            EXPECT_FALSE(package_.Payload);
        }
        package_.Payload.Reset();
    }
}
#endif

// A payload area that the package file cannot fill is damaged, whether it
// is copied or inflated.
TEST_F(PackageTest, PayloadAreaReadingShortIsDamaged)
{
    PackageParts parts{.Compressed = true};
    const auto folder = RandomBytes(3000, 5);
    parts.FolderData = folder;
    const auto package = Build(parts);
    const std::vector<uint8_t> halfStream(package.begin() + static_cast<std::ptrdiff_t>(PayloadAreaStart(package)),
                                          package.begin() + static_cast<std::ptrdiff_t>(package.size() / 2));
    for (const PayloadMethod method : {PayloadMethod::Stored, PayloadMethod::Deflate, PayloadMethod::Lzma}) {
        SCOPED_TRACE(static_cast<int>(method));
        const std::string path = PathOf("area.bin");
        ASSERT_TRUE(WriteWholeFile(path, halfStream));
        const FileHandle area = OpenReadOnly(path);
        ASSERT_NE(area, NoFile);
        EXPECT_EQ(ExtractPayload(area, 3000, method, package_.Payload), ResultCode::DamagedPackage);
        CloseFile(area);
        EXPECT_FALSE(package_.Payload);
    }
}

#ifndef _WIN32
// Natively the temporary folder comes from TMPDIR, so a missing one is the
// way to see the PayloadFile fail to appear.
TEST_F(PackageTest, NoPayloadFileMeansTempSpaceFull)
{
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", PathOf("missing").c_str(), 1);
    const auto result = LoadBytes(Build(PackageParts{}));
    if (previous) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(result, ResultCode::TempSpaceFull);
}
#endif

}  // namespace
