// The package writer's framing: where every field lands, and the packages it
// refuses to make.
#include <gtest/gtest.h>

#include <zlib.h>

#include "package_fixture.h"

namespace {

using namespace std::string_literals;

// Packages are built in memory and checked by position. The first test works out each offset from
// the sizes of its inputs; the second finds the payload area through Distance and decodes it with
// zlib directly, so it doesn't rely on the loader's own decoding. The refusal test calls
// BuildPackage itself, because Build fails the test when the writer refuses. The last test goes
// through real files in the fixture's folder and takes Build's bytes as the reference for
// WritePackageFile.
TEST(PackageWriter, LaysOutStubHeaderPayloadAndTrailer)
{
    const auto stub = SampleStub();
    const std::string text1 = "abc";
    // The s suffix keeps the zero inside the text, giving 4 bytes; a plain literal would end at
    // "de". The stored length and the payload bytes below both count that zero.
    const std::string description = "de\0f"s;
    const std::vector<uint8_t> folder{1, 2, 3, 4, 5};
    PackageParts parts{.Stub = stub, .OtherFlags = 0x80};
    parts.OpaqueBlock.fill(0x5A);
    parts.TextBlock1 = BytesOf(text1);
    parts.Description = BytesOf(description);
    parts.FolderData = folder;
    const auto package = Build(parts);

    // Zeros behind the stub make the file a multiple of 8 long, so that a
    // signature follows the trailer directly.
    const size_t padding = (8 - (stub.size() + 78 + 12 + 8) % 8) % 8;
    // 12 is 3 + 4 + 5 bytes of text, description and folder data. With a stub of 100 bytes the sum
    // is 198, so 2 zeros bring the file to 200.
    ASSERT_EQ(package.size(), stub.size() + padding + 78 + 12 + 8);
    EXPECT_EQ(package.size() % 8, 0u);
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), package.begin()));
    EXPECT_TRUE(std::all_of(package.begin() + static_cast<ptrdiff_t>(stub.size()),
                            package.begin() + static_cast<ptrdiff_t>(stub.size() + padding),
                            [](uint8_t b) { return b == 0; }));
    const uint8_t* header = package.data() + stub.size() + padding;
    EXPECT_EQ(std::string(header, header + 9), "QRVPATCH\x01");
    EXPECT_EQ(header[9], 0x80);
    EXPECT_EQ(std::vector<uint8_t>(header + 10, header + 74), std::vector<uint8_t>(64, 0x5A));
    EXPECT_EQ(std::vector<uint8_t>(header + 74, header + 78), (std::vector<uint8_t>{3, 0, 4, 0}));
    EXPECT_EQ(std::vector<uint8_t>(header + 78, header + 90),
              (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0, 'f', 1, 2, 3, 4, 5}));
    // D is 98: it counts header, payload area and the trailer itself, but neither the stub nor the
    // padding.
    EXPECT_EQ(std::vector<uint8_t>(package.end() - 8, package.end()),
              (std::vector<uint8_t>{78 + 12 + 8, 0, 0, 0, 0, 0, 0, 0}));
}

// The area is one raw deflate stream: no zlib header, nothing after its end.
TEST(PackageWriter, CompressedAreaIsOneRawDeflateStream)
{
    const auto folder = PatternBytes(20000);
    const auto package = Build(PackageParts{.Compressed = true, .FolderData = folder});
    const size_t headerAt = package.size() - Distance(package);
    EXPECT_EQ(package[headerAt + 9] & 1, 1);
    // MinDistance is the distance of a package whose payload area is empty, so what exceeds it is
    // the area's size.
    const size_t areaSize = Distance(package) - Container::MinDistance;
    EXPECT_LT(areaSize, folder.size() / 4);

    z_stream stream{};
    // Negative window bits make zlib expect raw deflate data, so a zlib header in front would not
    // be skipped as one.
    ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
    // The spare byte gives a stream that decodes to too much room to show it.
    std::vector<uint8_t> decoded(folder.size() + 1);
    stream.next_in = const_cast<uint8_t*>(package.data() + PayloadAreaStart(package));
    stream.avail_in = static_cast<uInt>(areaSize);
    stream.next_out = decoded.data();
    stream.avail_out = static_cast<uInt>(decoded.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u);
    decoded.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(decoded, folder);
}

TEST(PackageWriter, RefusesWhatTheLoaderWouldReject)
{
    const std::string longText1(1002, 'a');
    const std::string longDescription(1003, 'b');
    // The 9 must survive each refusal: a failed build leaves the caller's buffer as it was.
    std::vector<uint8_t> out{9};
    EXPECT_FALSE(BuildPackage(PackageParts{.TextBlock1 = BytesOf(longText1)}, out));
    EXPECT_FALSE(BuildPackage(PackageParts{.Description = BytesOf(longDescription)}, out));
    EXPECT_FALSE(BuildPackage(PackageParts{.Compressed = true, .Level = 10}, out));
    EXPECT_EQ(out, std::vector<uint8_t>{9});
}

// GoogleTest wants one fixture class per suite, so the test that needs PathOf can't join the plain
// PackageWriter suite.
class PackageWriterFile : public PackageTest {};

TEST_F(PackageWriterFile, FileHoldsTheBuiltBytes)
{
    const auto stub = SampleStub();
    const std::string stubPath = PathOf("stub.exe");
    ASSERT_TRUE(WriteWholeFile(stubPath, stub));
    std::vector<uint8_t> stubRead;
    ASSERT_TRUE(ReadWholeFile(stubPath, stubRead));
    ASSERT_EQ(stubRead, stub);

    const auto folder = PatternBytes(3000);
    const PackageParts parts{.Stub = stubRead, .Compressed = true, .FolderData = folder};
    const std::string path = PathOf("patch.exe");
    ASSERT_TRUE(WritePackageFile(parts, path));
    std::vector<uint8_t> written;
    ASSERT_TRUE(ReadWholeFile(path, written));
    EXPECT_EQ(written, Build(parts));
    EXPECT_FALSE(ReadWholeFile(PathOf("absent"), written));
}

}  // namespace
