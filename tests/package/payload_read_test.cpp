// The two reads every payload reader uses: exact byte counts and ShortStrings.
#include <gtest/gtest.h>

#include "package/loader.h"
#include "package_fixture.h"

namespace {

using namespace std::string_literals;

class PayloadRead : public PackageTest {
protected:
    // Loads a stored payload that holds just these bytes, positioned at 0.
    void LoadPayload(const std::string& bytes)
    {
        payload_ = bytes;
        ASSERT_EQ(LoadBytes(Build(PackageParts{.FolderData = BytesOf(payload_)})), ResultCode::Ok);
        ASSERT_EQ(PayloadPosition(reader_), 0);
    }

private:
    std::string payload_;
};

TEST_F(PayloadRead, ShortStringsEndAtTheirFirstZeroButConsumeAllBytes)
{
    LoadPayload("\x00"s + "\x05" "ab\0cd"s + "\x03" "xyz" + "!");

    struct Expected {
        const char* Value;
        int32_t NextPosition;
    };
    for (const Expected& expected : {Expected{"", 1}, Expected{"ab", 7}, Expected{"xyz", 11}}) {
        std::string text = "stale";
        ASSERT_TRUE(ReadPayloadString(reader_, text));
        EXPECT_EQ(text, expected.Value);
        EXPECT_EQ(PayloadPosition(reader_), expected.NextPosition);
    }
    char marker = 0;
    ASSERT_TRUE(ReadPayloadBytes(reader_, &marker, 1));
    EXPECT_EQ(marker, '!');
}

TEST_F(PayloadRead, LongestShortStringIsKeptWhole)
{
    const std::string value(255, 'q');
    LoadPayload("\xFF"s + value);
    std::string text;
    ASSERT_TRUE(ReadPayloadString(reader_, text));
    EXPECT_EQ(text, value);
}

// A ShortString cut off by the end of the payload is a failed read, never a
// shorter value.
TEST_F(PayloadRead, ShortStringPastTheEndFails)
{
    std::string text;
    LoadPayload("\x05" "abc");
    EXPECT_FALSE(ReadPayloadString(reader_, text));
    SeekPayload(reader_, 4);
    EXPECT_FALSE(ReadPayloadString(reader_, text));  // no length byte left
}

TEST_F(PayloadRead, BytesAreReadExactlyOrNotAtAll)
{
    LoadPayload("0123456789");
    char buffer[16] = {};
    EXPECT_TRUE(ReadPayloadBytes(reader_, buffer, 0));
    ASSERT_TRUE(ReadPayloadBytes(reader_, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "0123");
    SeekPayload(reader_, 8);
    EXPECT_FALSE(ReadPayloadBytes(reader_, buffer, 3));
    EXPECT_FALSE(ReadPayloadBytes(reader_, buffer, -1));
}

}  // namespace
