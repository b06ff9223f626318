// Big5 and UTF-16 by the package's own code page 950 table, and the escapes
// that carry what Big5 lacks through the applier's Big5 text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/code_page_950.h"
#include "support/text.h"

namespace {

std::u16string Decoded(std::string_view big5, Escapes escapes, bool& whole)
{
    std::u16string units;
    whole = Utf16FromBig5(big5, units, escapes);
    return units;
}

TEST(CodePage950, CharactersConvertBothWays)
{
    const struct {
        std::string_view big5;
        std::u16string_view units;
    } cases[] = {
        {"", u""},
        {"plugins\\a.dll", u"plugins\\a.dll"},
        {"\x80", u"\u0080"},
        {"\xA4\xA4\xA4\xE5", u"中文"},
        {"\xB3\x5C\\x", u"許\\x"},  // a trail byte 0x5C stays in its character
        {"\xA1\x45", u"\u2027"},
        {"\xF9\xFE", u"\u2593"},
    };
    for (const auto& c : cases) {
        bool whole = false;
        EXPECT_EQ(Decoded(c.big5, Escapes::Refused, whole), c.units) << c.big5;
        EXPECT_TRUE(whole) << c.big5;
        EXPECT_EQ(Big5FromUtf16(c.units), c.big5) << c.big5;
    }
}

// What is no character becomes U+FFFD and makes the text not whole; a lead
// byte takes the byte after it, as every walk steps.
TEST(CodePage950, BytesWithoutACharacterAreReported)
{
    const struct {
        std::string_view big5;
        std::u16string_view units;
    } cases[] = {
        {"\x81\x40", u"\uFFFD"},       // a lead byte Big5 leaves unused
        {"\xA4\xA4\xFF", u"中\uFFFD"},  // no character alone
        {"a\xA4", u"a\uFFFD"},          // a lead byte at the end
        {"\xA4\x20z", u"\uFFFDz"},      // a trail byte out of range
        {"\xFA\xA1x", u"\uFFFDx"},
    };
    for (const auto& c : cases) {
        bool whole = true;
        EXPECT_EQ(Decoded(c.big5, Escapes::Read, whole), c.units) << c.big5;
        EXPECT_FALSE(whole) << c.big5;
    }
}

// Two codes for one character: the one iconv's encoder writes comes back,
// as the builder writes it.
TEST(CodePage950, ACharacterOfTwoCodesIsWrittenAsTheEncoderWritesIt)
{
    bool whole = false;
    const std::u16string units = Decoded("\xA2\xCC\xA4\x51", Escapes::Refused, whole);
    ASSERT_TRUE(whole);
    EXPECT_EQ(units, u"\u5341\u5341");
    EXPECT_EQ(Big5FromUtf16(units), "\xA4\x51\xA4\x51");
}

// A unit Big5 lacks travels as an escape: four bytes of two double-byte
// characters that Big5 leaves unused, never mistaken for a separator, and
// refused where the text is the package's.
TEST(CodePage950, UnitsWithoutBig5FormTravelAsEscapes)
{
    const std::u16string folder = u"C:\\Users\\José\\\U0001F600\\中";
    const std::string text = Big5FromUtf16(folder);
    // é one escape, the emoji's two surrogates two.
    EXPECT_EQ(text.substr(0, 12), "C:\\Users\\Jos");
    EXPECT_EQ(text.size(), 12 + 4 + 1 + 8 + 1 + 2);
    bool whole = false;
    EXPECT_EQ(Decoded(text, Escapes::Read, whole), folder);
    EXPECT_TRUE(whole);
    EXPECT_NE(Decoded(text, Escapes::Refused, whole), folder);
    EXPECT_FALSE(whole);
    // The last separator is the one before 中, whatever the escapes hold.
    EXPECT_EQ(LastSeparator(text), text.size() - 3);
}

TEST(CodePage950, EveryUnitComesBackFromItsBig5Form)
{
    for (char32_t value = 0; value <= 0xFFFF; ++value) {
        const std::u16string unit(1, static_cast<char16_t>(value));
        bool whole = false;
        const std::u16string back = Decoded(Big5FromUtf16(unit), Escapes::Read, whole);
        ASSERT_TRUE(whole && back == unit) << std::hex << static_cast<unsigned>(value);
    }
}

}  // namespace
