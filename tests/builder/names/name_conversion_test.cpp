// Names and texts from UTF-8 to the applier's Big5, the limits on them, and
// the case folding under which Windows takes two names for one.
#include <gtest/gtest.h>

#include "builder/inputs/description_text.h"
#include "builder/writing/local_dos_time.h"
#include "builder/names/name_conversion.h"
#include "tests/tools/test_bytes.h"

namespace {

// UTF-8 source text, whatever the execution character set.
struct NameCase {
    std::string Utf8;
    std::string Big5;  // narrow literals are Big5 in these sources
};

// The conversions keep the rule glibc's iconv "CP950" has, on every
// platform; these are the places where code pages 950 disagree or where a
// byte is easily misread. Big5 bytes are spelled out: hex escapes are not
// converted to the execution character set.
struct Big5Case {
    const char* What;
    std::string Utf8;
    std::string Big5;
};

TEST(Big5, ConvertsBothWaysAsIconvDoes)
{
    const Big5Case cases[] = {
        {"ASCII", "a/b c", "a/b c"},
        {"a trail byte 0x5C", U8(u8"許"), "\xB3\x5C"},
        // 十 is A2CC and A451, ═ A2A4 and F9F9: the encoder takes A451 and
        // A2A4 as iconv does, and all four read back.
        {"one of two codes for a character", U8(u8"十"), "\xA4\x51"},
        {"one of two codes for a box drawing", U8(u8"═"), "\xA2\xA4"},
        {"an ETEN code read as a private-use character", U8(u8"\uF6B1"), "\xC6\xA1"},
        {"the single byte 0x80", U8(u8"\u0080"), "\x80"},
        {"a mixture", U8(u8"資料\u0080x許"), "\xB8\xEA\xAE\xC6\x80x\xB3\x5C"},
    };
    for (const Big5Case& c : cases) {
        std::string big5;
        std::string utf8;
        EXPECT_TRUE(Utf8ToBig5(c.Utf8, big5)) << c.What;
        EXPECT_EQ(big5, c.Big5) << c.What;
        EXPECT_TRUE(Big5ToUtf8(c.Big5, utf8)) << c.What;
        EXPECT_EQ(utf8, c.Utf8) << c.What;
    }
}

TEST(Big5, ConvertsOneWayAsIconvDoes)
{
    const Big5Case decoded[] = {
        {"the other code of a character", U8(u8"十"), "\xA2\xCC"},
        {"the other code of a box drawing", U8(u8"═"), "\xF9\xF9"},
    };
    for (const Big5Case& c : decoded) {
        std::string utf8;
        EXPECT_TRUE(Big5ToUtf8(c.Big5, utf8)) << c.What;
        EXPECT_EQ(utf8, c.Utf8) << c.What;
    }
    // iconv writes tag characters (U+E0000-U+E007F) as nothing.
    std::string big5;
    EXPECT_TRUE(Utf8ToBig5(U8(u8"a\U000E0041b"), big5));
    EXPECT_EQ(big5, "ab");
}

TEST(Big5, RefusesWhatIconvRefuses)
{
    const std::pair<const char*, std::string> noBig5[] = {
        {"a character with no Big5 form", U8(u8"한")},
        {"a character past the BMP", U8(u8"😀")},
        {"an overlong form", "a\xC0\x80"},
        {"a surrogate", "\xED\xA0\x80"},
        {"a cut sequence", "\xE4\xB8"},
    };
    for (const auto& [what, utf8] : noBig5) {
        std::string big5 = "untouched";
        EXPECT_FALSE(Utf8ToBig5(utf8, big5)) << what;
        EXPECT_EQ(big5, "untouched") << what;
    }
    const std::pair<const char*, std::string> notBig5[] = {
        {"a lone lead byte", "\xA4"},
        {"a lead byte cut off at the end", "ab\xA4"},
        {"a trail byte out of range", "\xA4\x30"},
        {"a trail byte between the ranges", "\xA1\x7F"},
        {"a user-defined code iconv does not map", "\x81\x40"},
        {"the single byte 0xFF", "\xFF"},
    };
    for (const auto& [what, big5] : notBig5) {
        std::string utf8 = "untouched";
        EXPECT_FALSE(Big5ToUtf8(big5, utf8)) << what;
        EXPECT_EQ(utf8, "untouched") << what;
    }
}

TEST(Utf16Le, PairsPastTheBmpAndInvalidUtf8Refused)
{
    std::string utf16;
    // Tag characters, which Big5 drops, are kept here. (Outside the macro,
    // which would quote the text as Big5.)
    const std::string text = U8(u8"A許😀\U000E0041");
    ASSERT_TRUE(Utf8ToUtf16Le(text, utf16));
    EXPECT_EQ(utf16, std::string("A\0\x31\x8A\x3D\xD8\x00\xDE\x40\xDB\x41\xDC", 12));
    for (const char* invalid : {"\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE4\xB8", "\xFF"}) {
        utf16 = "untouched";
        EXPECT_FALSE(Utf8ToUtf16Le(invalid, utf16));
        EXPECT_EQ(utf16, "untouched");
    }
}

TEST(PackageName, ConvertsToBig5WithBackslashes)
{
    const NameCase cases[] = {
        {U8(u8"readme.txt"), "readme.txt"},
        {U8(u8"bin/sub/tool.dll"), "bin\\sub\\tool.dll"},
        // 許 is B3 5C in Big5: its trail byte is a backslash and must stay one.
        {U8(u8"許可/說明.txt"), "許可\\說明.txt"},
        {U8(u8"資料夾 with spaces/a b.txt"), "資料夾 with spaces\\a b.txt"},
        {std::string(255, 'n'), std::string(255, 'n')},
    };
    for (const NameCase& c : cases) {
        std::string big5;
        std::string error;
        EXPECT_TRUE(PackageNameOf(c.Utf8, big5, error)) << c.Utf8 << ": " << error;
        EXPECT_EQ(big5, c.Big5) << c.Utf8;
    }
}

TEST(PackageName, RefusesWhatTheApplierCannotHold)
{
    std::string longBig5;
    for (int i = 0; i < 128; ++i) longBig5 += U8(u8"字");  // 256 bytes in Big5, 384 in UTF-8
    const std::pair<std::string, const char*> cases[] = {
        {U8(u8"smile😀.txt"), "no Big5"},
        {U8(u8"hangul한.txt"), "no Big5"},  // not in code page 950
        {std::string(256, 'n'), "256 bytes"},
        {longBig5, "256 bytes"},
        {"CON", "device name"},
        {"sub/nul.txt", "device name"},
        {"lpt1.log", "device name"},
        {"dir./file", "ends with a dot"},
        {"file ", "ends with a dot or a space"},
        {"a\\b", "backslash"},
        {"what?.txt", "does not allow"},
        {"tab\there", "does not allow"},
        {"colon:name", "does not allow"},
        {"bad\xFFutf8", "not valid UTF-8"},
    };
    for (const auto& [name, why] : cases) {
        std::string big5 = "untouched";
        std::string error;
        EXPECT_FALSE(PackageNameOf(name, big5, error)) << name;
        EXPECT_NE(error.find(why), std::string::npos) << name << ": " << error;
        EXPECT_EQ(big5, "untouched");
    }
}

TEST(FoldCase, TakesNamesWindowsTakesForOne)
{
    const std::pair<std::string, std::string> same[] = {
        {"ReadMe.TXT", "readme.txt"},
        {U8(u8"ＡＢＣ.txt"), U8(u8"ａｂｃ.TXT")},  // full-width letters
        {U8(u8"Ωμέγα"), U8(u8"ΩΜέΓΑ")},
        {U8(u8"Дом"), U8(u8"дОМ")},
    };
    for (const auto& [a, b] : same) EXPECT_EQ(FoldCase(a), FoldCase(b)) << a << " / " << b;
    EXPECT_NE(FoldCase(U8(u8"許可")), FoldCase(U8(u8"許多")));
    EXPECT_NE(FoldCase("a.txt"), FoldCase("a.txt2"));
}

TEST(Description, LineBreaksBecomeZeroBytes)
{
    std::string big5;
    std::string error;
    ASSERT_TRUE(DescriptionOf(U8(u8"\xEF\xBB\xBF第一行\r\n第二行\rthird\n\n"), big5, error)) << error;
    EXPECT_EQ(big5, std::string("第一行\0第二行\0third", 19));
    ASSERT_TRUE(DescriptionOf("", big5, error));
    EXPECT_TRUE(big5.empty());
}

TEST(Description, LimitIs1002BytesAfterConversion)
{
    std::string big5;
    std::string error;
    std::string text;
    for (int i = 0; i < 501; ++i) text += U8(u8"中");  // 1002 bytes in Big5, 1503 in UTF-8
    EXPECT_TRUE(DescriptionOf(text, big5, error)) << error;
    EXPECT_EQ(big5.size(), 1002u);
    EXPECT_FALSE(DescriptionOf(text + "\nx", big5, error));  // the line break counts one byte
    EXPECT_NE(error.find("1004 bytes"), std::string::npos) << error;
}

// A character that Big5 cannot hold is named with its line and column.
TEST(Description, CharacterWithoutBig5IsShownWhereItIs)
{
    std::string big5;
    std::string error;
    struct Case {
        std::string Text;
        std::string Where;
    } const cases[] = {
        {U8(u8"price: 5 한"), U8(u8": 한 (U+D55C) at line 1, column 10")},
        {U8(u8"第一行\r\n第二行\rthe 3rd: ok 😀 x"), U8(u8": 😀 (U+1F600) at line 3, column 13")},
        {U8(u8"\xEF\xBB\xBF" "a\n\nb€c"), ""},  // the euro sign is in code page 950
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Where);
        if (c.Where.empty()) {
            EXPECT_TRUE(DescriptionOf(c.Text, big5, error)) << error;
            continue;
        }
        EXPECT_FALSE(DescriptionOf(c.Text, big5, error));
        EXPECT_EQ(error, "the description has a character with no Big5 (code page 950) form" + c.Where);
    }
}

// DOS date/time in local time: fixed zones make the expectation exact.
TEST(DosTime, LocalTimeInTheFatLayout)
{
    const char* saved = getenv("TZ");
    const std::string before = saved != nullptr ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 2024-02-29 13:45:31 UTC: seconds are kept in two-second steps.
    const uint32_t leapDay = ((2024 - 1980) << 25) | (2 << 21) | (29 << 16) | (13 << 11) | (45 << 5) | 15;
    EXPECT_EQ(DosDateTimeOf(1709214331), leapDay);
    EXPECT_EQ(DosDateTimeOf(0), (1u << 21) | (1u << 16));  // 1970 clamps to 1980-01-01
    EXPECT_EQ(DosDateTimeOf(int64_t{1} << 40), (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
    setenv("TZ", "Asia/Taipei", 1);  // UTC+8 all year
    tzset();
    const uint32_t taipei = ((2024 - 1980) << 25) | (2 << 21) | (29 << 16) | (21 << 11) | (45 << 5) | 15;
    EXPECT_EQ(DosDateTimeOf(1709214331), taipei);
    if (saved != nullptr) {
        setenv("TZ", before.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
