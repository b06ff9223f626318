// The extension area: the loader reads the publisher, its link, the title
// and the whole description from behind the folder sections, refuses every
// damaged area as a damaged package, and the link's rule keeps everything
// that could change the browser's command line out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "package/extension_format.h"
#include "package/package_extension.h"
#include "package_fixture.h"

namespace {

using namespace std::string_literals;

// Builds packages whose payload ends in a hand-made field area, loads them and compares the result
// code and the fields left in package_. Field and Fields make the raw bytes. Load puts a
// description and folder bytes before them, announces where they lie and hands the built package
// to the fixture. Its two change arguments announce a wrong place for bytes that are themselves
// sound. One test takes its area from AppendExtensionArea instead, so that writer and loader are
// held against each other, and the address rule is tested directly, without a package.
constexpr char Publisher[] = "範例軟體公司";
constexpr char Link[] = "https://www.example.com.tw/support";

// Lays out one field: the tag in byte 0, the byte count as a little-endian 32-bit number in bytes
// 1 to 4, then the bytes themselves. Nothing is checked, so an empty or overlong value is written
// just as given.
std::vector<uint8_t> Field(uint8_t tag, std::string_view bytes)
{
    std::vector<uint8_t> field(Extension::FieldHeadSize + bytes.size());
    field[0] = tag;
    Container::StoreLe32(&field[1], static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) field[Extension::FieldHeadSize + i] = static_cast<uint8_t>(bytes[i]);
    return field;
}

// Joins the fields in the order given and keeps duplicates. Raw byte lists may stand among them,
// which is how the cases with a cut head or a wrong length are made.
std::vector<uint8_t> Fields(std::initializer_list<std::vector<uint8_t>> fields)
{
    std::vector<uint8_t> all;
    for (const auto& field : fields) all.insert(all.end(), field.begin(), field.end());
    return all;
}

std::vector<uint8_t> Sound()
{
    // The s suffix on the description is needed: a plain literal turned into a string_view would
    // end at the zero byte and drop the second line.
    return Fields({Field(1, Publisher), Field(2, Link), Field(3, "範例 4.2 升級"), Field(4, "第一行\0第二行"s)});
}

class ExtensionTest : public PackageTest {
protected:
    // A package whose payload ends with area, announced at offset and
    // length (by default where it lies).
    ResultCode Load(const std::vector<uint8_t>& area, int64_t offsetChange = 0, int64_t lengthChange = 0)
    {
        const std::string description = "desc";
        const auto folder = PatternBytes(300);
        std::vector<uint8_t> data = folder;
        data.insert(data.end(), area.begin(), area.end());
        PackageParts parts{.Compressed = true};
        parts.Description = BytesOf(description);
        parts.FolderData = data;
        // The offset counts from the start of the payload: 4 bytes of "desc" and 300 folder bytes
        // give 304 when nothing is changed. The flags and the opaque block must be filled in
        // before Build turns the parts into bytes.
        AnnounceExtension(parts.OtherFlags, parts.OpaqueBlock,
                          static_cast<uint32_t>(description.size() + folder.size() + offsetChange),
                          static_cast<uint32_t>(static_cast<int64_t>(area.size()) + lengthChange));
        return LoadBytes(Build(parts));
    }
};

}  // namespace

TEST_F(ExtensionTest, SoundAreaGivesEveryField)
{
    ASSERT_EQ(Load(Sound()), ResultCode::Ok);
    EXPECT_EQ(package_.Extension.Publisher, Publisher);
    EXPECT_EQ(package_.Extension.PublisherLink, Link);
    EXPECT_EQ(package_.Extension.Title, "範例 4.2 升級");
    // The zero byte between the two lines comes back as 0x01, so the comparison also shows that
    // the text behind it was kept.
    EXPECT_EQ(package_.Extension.Description, "第一行\x01第二行");
    EXPECT_EQ(package_.Description, "desc");

    // A later field that this reader does not know is skipped; so is an area
    // with none of its fields.
    auto later = Sound();
    const auto unknown = Field(9, "later");
    // The unknown field goes in front, so the title is found only if the loader steps over the
    // field by its length. At the end of the area, a loader that merely stopped there would pass
    // too.
    later.insert(later.begin(), unknown.begin(), unknown.end());
    ASSERT_EQ(Load(later), ResultCode::Ok);
    EXPECT_EQ(package_.Extension.Title, "範例 4.2 升級");
    // The load before this one filled the fields, so Empty also shows that no old values remain in
    // package_.
    ASSERT_EQ(Load({}), ResultCode::Ok);
    EXPECT_TRUE(package_.Extension.Empty());
}

// What the writer makes, the loader reads back.
TEST_F(ExtensionTest, WrittenAreaReadsBack)
{
    // 40000 characters are more than a signed 16-bit length can hold, and the zero byte near the
    // end must come back as 0x01 with the last character still behind it.
    PackageExtension written{Publisher, Link, "標題", std::string(40000, 'x') + "\0尾"s};
    std::vector<uint8_t> area;
    AppendExtensionArea(written, area);
    ASSERT_EQ(Load(area), ResultCode::Ok);
    EXPECT_EQ(package_.Extension.Publisher, written.Publisher);
    EXPECT_EQ(package_.Extension.PublisherLink, written.PublisherLink);
    EXPECT_EQ(package_.Extension.Title, written.Title);
    EXPECT_EQ(package_.Extension.Description, std::string(40000, 'x') + "\x01尾");
}

TEST_F(ExtensionTest, DamagedAreaIsADamagedPackage)
{
    // Used twice: with one more byte it must be refused, and alone it must load, so the limit
    // itself is allowed.
    const std::string longest(Extension::MaxDescription, 'a');
    struct Case {
        const char* Name;
        std::vector<uint8_t> Area;
        int64_t OffsetChange = 0;
        int64_t LengthChange = 0;
    };
    // The first two rows keep offset plus length at the true payload end. Offset 304 - 301 = 3
    // falls inside "desc". With 1304, the length goes below zero and wraps to almost 4 GiB, so a
    // sum in 32 bits would look right. The length 0xFFFFFFF0 is -16 when read as signed. Rows
    // about a publisher or link value supply a sound partner, because either one alone is already
    // refused.
    const Case cases[] = {
        {"offset among the texts", Sound(), -301, 301},
        {"offset past the payload", Sound(), 1000, -1000},
        {"length past the payload", Sound(), 0, 1},
        {"area that does not end the payload", Sound(), 0, -1},
        {"length over the area limit", Sound(), 0, Extension::MaxAreaSize},
        {"field head cut short", Fields({Field(3, "t"), {1, 2, 0}})},
        {"field longer than the area", Fields({Field(3, "t"), {3, 200, 0, 0, 0, 'x'}})},
        {"field length near 4 GiB", Fields({{3, 0xF0, 0xFF, 0xFF, 0xFF, 'x'}})},
        {"empty title", Fields({Field(3, "")})},
        {"title twice", Fields({Field(3, "a"), Field(3, "b")})},
        {"title over its limit", Fields({Field(3, std::string(Extension::MaxTitle + 1, 't'))})},
        {"title with a line break", Fields({Field(3, "a\nb")})},
        {"title with a tab", Fields({Field(3, "a\tb")})},
        {"title ending in a lead byte", Fields({Field(3, "ab\xA4")})},
        {"title with a bad trail byte", Fields({Field(3, "\xA4\x30")})},
        {"title with a lone high byte", Fields({Field(3, "a\x80")})},
        {"publisher without its link", Fields({Field(1, Publisher)})},
        {"link without its publisher", Fields({Field(2, Link)})},
        {"publisher over its limit", Fields({Field(1, std::string(65, 'p')), Field(2, Link)})},
        {"link with a quote", Fields({Field(1, Publisher), Field(2, "https://a.example/\" calc")})},
        {"link with a blank", Fields({Field(1, Publisher), Field(2, "https://a.example/ x")})},
        {"link of the file scheme", Fields({Field(1, Publisher), Field(2, "file:///C:/windows/system32/calc.exe")})},
        {"link with a zero byte", Fields({Field(1, Publisher), Field(2, "https://a.example/\0x"s)})},
        {"description over its limit", Fields({Field(4, longest + "a")})},
        {"description with a bad trail byte", Fields({Field(4, "ok\xA4\x0A")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Load(c.Area, c.OffsetChange, c.LengthChange), ResultCode::DamagedPackage);
        EXPECT_FALSE(package_.Payload);
        // Some areas begin with a sound field, such as the first of two titles, and even that one
        // must not be left behind after the refusal.
        EXPECT_TRUE(package_.Extension.Empty());
    }
    // The longest description is not damaged.
    EXPECT_EQ(Load(Fields({Field(4, longest)})), ResultCode::Ok);
}

// Only http:// and https:// addresses of a plain host and plain characters
// reach the browser's command line.
TEST(WebAddressRule, AcceptsOnlyPlainHttpAddresses)
{
    // An @ is accepted in the path, while the refused list has one before the host's end, where it
    // would make the text in front a user name.
    const char* const accepted[] = {
        "https://quorvel.example.com/",
        "http://example.test/page?a=1",
        "https://a.example:8443/x/y_z~1.html#part",
        "http://a.example",
        "https://a.example/@me+you",
    };
    for (const char* address : accepted) EXPECT_TRUE(IsPlainWebAddress(address)) << address;
    // The part before the filler has 18 characters, so this address has 256. Its first 255 are
    // accepted and the whole is refused.
    const std::string tooLong = "https://a.example/" + std::string(238, 'x');
    EXPECT_TRUE(IsPlainWebAddress(tooLong.substr(0, 255)));
    // The percent sign is refused too, so an encoded quote (%22) does not pass, and the scheme
    // must be in lower case. A port needs digits, and 123456 is too much.
    const std::string refused[] = {
        "", "https://", "http:///x", "file:///C:/x", "ftp://a.example/", "HTTPS://a.example/", "javascript:alert(1)",
        "https://a.example/\"", "https://a.example/'x'", "https://a.example/ x", "https://a.example/\tx",
        "https://a.example/%22", "https://a.example/&calc", "https://a.example/|x", "https://a.example/^x",
        "https://a.example/<x>", "https://a.example\\x", "https://a.example/!x", "https://a.example/(x)",
        "https://a.example/;x", "https://a.example/,x", "https://user@evil.example/", "https://.example/",
        "https://a.example:/", "https://a.example:123456/", "https://a.example/\x7f", "https://a.example/\xA4\x40",
        "https://a.example/\r\nx", tooLong,
    };
    for (const std::string& address : refused) EXPECT_FALSE(IsPlainWebAddress(address)) << address;
}
