// The Big5 lead bytes and the step of the walks over double-byte text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/big5.h"

namespace {

// Where each character starts, walked as every caller walks.
std::vector<size_t> CharacterStarts(std::string_view text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); i += CharacterLength(text, i, IsBig5LeadByte)) starts.push_back(i);
    return starts;
}

TEST(Big5, LeadBytesRunFrom81ToFE)
{
    const struct {
        unsigned char byte;
        bool lead;
    } cases[] = {
        {0x00, false}, {0x5C, false}, {0x7F, false}, {0x80, false},
        {0x81, true},  {0xA4, true},  {0xFE, true},  {0xFF, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBig5LeadByte(c.byte), c.lead) << std::hex << int(c.byte);
}

TEST(Big5, WalkStepsOverTrailBytesAndLeavesALastLeadAlone)
{
    const struct {
        std::string_view text;
        std::vector<size_t> starts;
    } cases[] = {
        {"", {}},
        {"ab", {0, 1}},
        {"\xB3\x5C", {0}},             // a trail byte 0x5C is no backslash
        {"\xB3\x5C\\", {0, 2}},
        {"a\xB3", {0, 1}},             // a lead byte at the end
        {"\xB3\xB3\xB3", {0, 2}},      // a lead byte as a trail, then one at the end
        {"\x81\x40\xFE\xFE", {0, 2}},  // the range's ends
        {"\x80\x40\xFF\x40", {0, 1, 2, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharacterStarts(c.text), c.starts) << ::testing::PrintToString(std::string(c.text));
}

}  // namespace
