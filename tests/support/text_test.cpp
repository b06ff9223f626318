// Byte-string helpers and the Big5-aware separator search.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/text.h"

namespace {

// Checks the text helpers with tables of inputs and expected results, without touching any file.
// The buffers are filled or left unterminated on purpose, so that a read or write past the limit
// shows. The Big5 cases build on each other: IsLeadByte fixes which bytes open a pair, and
// LastSeparator must skip the byte after them.
TEST(DecimalText, FormsDigitsAndSign)
{
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {12, "12"},
        {-5, "-5"},
        {1000, "1000"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecimalText(c.value), c.text) << c.value;
}

TEST(TextFromBytes, StopsAtTheFirstZero)
{
    const char bytes[] = {'a', 'b', '\0', 'c', '\0'};
    EXPECT_EQ(TextFromBytes(bytes), "ab");
    // The size of 5 is only an upper limit; the zero at index 2 still ends the text.
    EXPECT_EQ(TextFromBytes(bytes, sizeof bytes), "ab");
    const char empty[] = {'\0', 'x', '\0'};
    EXPECT_EQ(TextFromBytes(empty), "");
    EXPECT_EQ(TextFromBytes(empty, sizeof empty), "");
}

TEST(TextFromBytes, BoundedFormNeverReadsPastItsSize)
{
    const char bytes[] = {'a', 'b', 'c'};  // no zero at all
    EXPECT_EQ(TextFromBytes(bytes, sizeof bytes), "abc");
    EXPECT_EQ(TextFromBytes(bytes, 2), "ab");
    EXPECT_EQ(TextFromBytes(bytes, 0), "");
}

TEST(CopyToBuffer, WritesBytesAndOneZero)
{
    char buffer[10];
    std::memset(buffer, 0x7F, sizeof buffer);
    CopyToBuffer(buffer, "許功蓋");
    // Seven bytes are compared: six for the three characters and the closing zero.
    EXPECT_EQ(std::memcmp(buffer, "\xB3\x5C\xA5\x5C\xBB\x5C", 7), 0);  // zero included
    EXPECT_EQ(buffer[7], 0x7F) << "wrote past the zero";

    CopyToBuffer(buffer, "");
    EXPECT_EQ(buffer[0], '\0');
    // The 5C left from the earlier copy shows that the rest of the buffer is not cleared.
    EXPECT_EQ(buffer[1], '\x5C');
}

TEST(IsLeadByte, FollowsBig5)
{
    // The rows sit on both sides of the limits: 0x80 and 0xFF are out, 0x81 and 0xFE are in.
    const struct {
        unsigned char byte;
        bool lead;
    } cases[] = {
        {0x00, false}, {'A', false}, {0x5C, false}, {0x7F, false}, {0x80, false},
        {0x81, true},  {0xA4, true}, {0xB3, true}, {0xFE, true},  {0xFF, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLeadByte(c.byte), c.lead) << std::hex << int(c.byte);
}

TEST(LastSeparator, StepsOverBig5TrailBytes)
{
    constexpr size_t None = std::string_view::npos;
    // Offsets count bytes, not characters: in "C:\許功蓋\f" the name fills 3 to 8, so the last
    // separator is at 9.
    const struct {
        const char* path;
        size_t separator;
    } cases[] = {
        {"", None},
        {"file", None},
        {"\\", 0},
        {"a\\b/c", 3},
        {"a/b\\c", 3},
        {"dir\\", 3},
        {"許", None},            // B3 5C: the 5C is a trail byte
        {"許功蓋", None},
        {"C:\\許功蓋", 2},
        {"C:\\許功蓋\\f", 9},
        {"許\\b", 2},
        {"x/功", 1},
        {"a\\\xB3", 1},          // a lead byte at the very end stands alone
        {"\xB3\\\xB3\\", None},  // two characters B3 5C, no separator
    };
    for (const auto& c : cases) EXPECT_EQ(LastSeparator(c.path), c.separator) << c.path;
}

// The log file and the builder's .reg reader write UTF-16 as UTF-8 here.
TEST(Text, Utf8FromUtf16JoinsPairsAndKeepsLoneUnits)
{
    struct {
        std::u16string units;
        std::string utf8;
    } const cases[] = {
        {u"", ""},
        {u"A\u00E9\u8A31", "A\xC3\xA9\xE8\xA8\xB1"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},               // a surrogate pair
        {std::u16string{0xD83D, u'x'}, "\xED\xA0\xBDx"},  // a high surrogate alone
        {std::u16string{0xDE00}, "\xED\xB8\x80"},          // a low one alone
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8FromUtf16(c.units), c.utf8);
}

}  // namespace
