// Packages in signed files: the certificate table that a signing tool
// appends behind the package, the zero padding before it, and security
// directory entries that do not describe such a table.
#include <gtest/gtest.h>

#include "package/container_format.h"
#include "package/package_extent.h"
#include "package_fixture.h"

namespace {

constexpr uint32_t PeAt = 0x80;
constexpr uint32_t OptionalAt = PeAt + 24;
constexpr uint32_t ImageEnd = 0x400;  // one section at 0x200, 0x200 bytes

// A minimal PE image: headers and one section, PE32 or PE32+.
std::vector<uint8_t> PeStub(bool plus)
{
    std::vector<uint8_t> image(ImageEnd, 0xCC);
    std::fill(image.begin(), image.begin() + 0x200, uint8_t{0});
    image[0] = 'M';
    image[1] = 'Z';
    Container::StoreLe32(&image[0x3C], PeAt);
    image[PeAt] = 'P';
    image[PeAt + 1] = 'E';
    Container::StoreLe16(&image[PeAt + 4], plus ? 0x8664 : 0x014C);
    Container::StoreLe16(&image[PeAt + 6], 1);
    const uint16_t optionalSize = plus ? 240 : 224;
    Container::StoreLe16(&image[PeAt + 20], optionalSize);
    Container::StoreLe16(&image[OptionalAt], plus ? 0x20B : 0x10B);
    Container::StoreLe32(&image[OptionalAt + 60], 0x200);
    Container::StoreLe32(&image[OptionalAt + (plus ? 108 : 92)], 16);
    const uint32_t section = OptionalAt + optionalSize;
    Container::StoreLe32(&image[section + 16], 0x200);
    Container::StoreLe32(&image[section + 20], 0x200);
    return image;
}

uint32_t SecurityEntryAt(bool plus) { return OptionalAt + (plus ? 112 : 96) + 4 * 8; }

void SetSecurityEntry(std::vector<uint8_t>& file, bool plus, uint32_t offset, uint32_t size)
{
    Container::StoreLe32(&file[SecurityEntryAt(plus)], offset);
    Container::StoreLe32(&file[SecurityEntryAt(plus) + 4], size);
}

// A WIN_CERTIFICATE with stand-in bytes: the loader reads only the entry.
std::vector<uint8_t> CertificateTable()
{
    std::vector<uint8_t> table(48, 0x30);
    Container::StoreLe32(&table[0], 48);
    Container::StoreLe16(&table[4], 0x0200);
    Container::StoreLe16(&table[6], 0x0002);
    return table;
}

struct Signed {
    std::vector<uint8_t> File;
    uint32_t PackageEnd = 0;
    uint32_t TableAt = 0;
};

// The package of parts behind the stub, unpadded, with filler bytes after
// the image so that a signer pads it with padding zeros; then the table.
Signed SignWithPadding(const PackageParts& parts, bool plus, int padding)
{
    const std::vector<uint8_t> stub = PeStub(plus);
    std::vector<uint8_t> built = Build(parts);
    const size_t distance = Distance(built);
    Signed s;
    s.File = stub;
    const size_t unpadded = stub.size() + distance;
    const size_t filler = (16 - (unpadded + static_cast<size_t>(padding)) % 8) % 8;
    s.File.insert(s.File.end(), filler, uint8_t{0xAB});
    s.File.insert(s.File.end(), built.end() - static_cast<ptrdiff_t>(distance), built.end());
    s.PackageEnd = static_cast<uint32_t>(s.File.size());
    s.File.insert(s.File.end(), static_cast<size_t>(padding), uint8_t{0});
    s.TableAt = static_cast<uint32_t>(s.File.size());
    const auto table = CertificateTable();
    s.File.insert(s.File.end(), table.begin(), table.end());
    SetSecurityEntry(s.File, plus, s.TableAt, static_cast<uint32_t>(table.size()));
    return s;
}

class SignedPackage : public PackageTest, public ::testing::WithParamInterface<bool> {
protected:
    PackageParts Parts()
    {
        // Stored and long: a trailer distance shifted by a byte or two still
        // looks like a distance, so only the right padding finds the header.
        PackageParts parts{.Compressed = false};
        parts.Description = BytesOf(description_);
        parts.FolderData = folder_;
        return parts;
    }

    std::string description_ = "signed";
    std::vector<uint8_t> folder_ = RandomBytes(40000, 3);
};

TEST_P(SignedPackage, LoadsBehindEveryPaddingASignerWrites)
{
    for (int padding = 0; padding <= 7; ++padding) {
        SCOPED_TRACE(padding);
        const Signed s = SignWithPadding(Parts(), GetParam(), padding);
        ASSERT_EQ(LoadBytes(s.File), ResultCode::Ok);
        EXPECT_EQ(package_.Description, description_);
        EXPECT_EQ(PayloadContent().size(), description_.size() + folder_.size());
        package_.Payload.Reset();

        ScopedFile file(OpenReadOnly(PathOf("package.exe")));
        PackageExtent extent;
        ASSERT_EQ(LocatePackage(file.Get(), FileLength(file.Get()), extent), ResultCode::Ok);
        EXPECT_EQ(extent.End, static_cast<int32_t>(s.PackageEnd));
        EXPECT_EQ(extent.CertificateOffset, static_cast<int32_t>(s.TableAt));
        EXPECT_EQ(extent.SecurityEntryAt, static_cast<int32_t>(SecurityEntryAt(GetParam())));
    }
}

// What the builder writes is a multiple of 8 long: its signature needs no padding.
TEST_P(SignedPackage, BuiltPackageIsAlignedAndUnsignedLoadsAsBefore)
{
    PackageParts parts = Parts();
    const std::vector<uint8_t> stub = PeStub(GetParam());
    parts.Stub = stub;
    const std::vector<uint8_t> built = Build(parts);
    EXPECT_EQ(built.size() % 8, 0u);
    ASSERT_EQ(LoadBytes(built), ResultCode::Ok);
    EXPECT_EQ(package_.Description, description_);
}

TEST_P(SignedPackage, EntryThatDoesNotDescribeATableBehindThePackageIsDamaged)
{
    const bool plus = GetParam();
    struct Case {
        const char* name;
        void (*edit)(Signed& s, bool plus);
    } cases[] = {
        {"size past the end",
         [](Signed& s, bool p) { SetSecurityEntry(s.File, p, s.TableAt, static_cast<uint32_t>(s.File.size()) - s.TableAt + 8); }},
        {"offset inside the image",
         [](Signed& s, bool p) { SetSecurityEntry(s.File, p, 0x300, static_cast<uint32_t>(s.File.size()) - 0x300); }},
        {"a gap of 9 bytes",
         [](Signed& s, bool p) {
             s.File.insert(s.File.begin() + s.TableAt, 9, uint8_t{0});
             SetSecurityEntry(s.File, p, s.TableAt + 9, static_cast<uint32_t>(s.File.size()) - s.TableAt - 9);
         }},
        {"zero size, non-zero offset", [](Signed& s, bool p) { SetSecurityEntry(s.File, p, s.TableAt, 0); }},
        {"zero offset, non-zero size",
         [](Signed& s, bool p) { SetSecurityEntry(s.File, p, 0, static_cast<uint32_t>(s.File.size())); }},
        {"not ending at the file's end", [](Signed& s, bool) { s.File.push_back(0); }},
        {"a non-zero byte where padding goes",
         [](Signed& s, bool p) {
             s.File.insert(s.File.begin() + s.TableAt, 8, uint8_t{0});
             s.File[s.TableAt + 4] = 1;
             SetSecurityEntry(s.File, p, s.TableAt + 8, static_cast<uint32_t>(s.File.size()) - s.TableAt - 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signed s = SignWithPadding(Parts(), plus, 3);
        c.edit(s, plus);
        EXPECT_EQ(LoadBytes(s.File), ResultCode::DamagedPackage);
        EXPECT_FALSE(package_.Payload);
    }
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, SignedPackage, ::testing::Bool());

}  // namespace
