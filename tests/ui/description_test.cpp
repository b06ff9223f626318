// The description pane: line breaks of the package text become the pane's
// line breaks, and a text too long for the 2,004-byte buffer is cut whole
// character by whole character without writing past it.
#include <algorithm>
#include <array>
#include <string>

#include "window_fixture.h"

namespace {

constexpr char Guard = '\x7f';

// FormatDescription into a buffer with guard bytes behind it.
struct Formatted {
    std::string Text;
    size_t Length;
    bool Terminated;
    bool GuardIntact;
};

Formatted Format(const std::string& text)
{
    std::array<char, DescriptionBufferSize + 16> bytes;
    bytes.fill(Guard);
    const std::span<char, DescriptionBufferSize> buffer(bytes.data(), DescriptionBufferSize);
    const size_t length = FormatDescription(text.c_str(), buffer);
    Formatted out{};
    out.Length = length;
    out.Terminated = length < DescriptionBufferSize && bytes[length] == 0;
    out.Text.assign(bytes.data(), std::min(length, DescriptionBufferSize));
    out.GuardIntact = std::all_of(bytes.begin() + DescriptionBufferSize, bytes.end(),
                                  [](char b) { return b == Guard; });
    return out;
}

}  // namespace

TEST(FormatDescription, LineBreaksBecomeCrCrLf)
{
    struct Case {
        std::string Given;
        std::string Expected;
    };
    const std::array<Case, 6> cases{{
        {"a\x01" "b", "a\r\r\nb"},
        {"a\rb", "a\r\r\nb"},
        {"a\nb", "a\nb"},
        {"a\r\nb", "a\r\r\n\nb"},
        {"\x01\x01", "\r\r\n\r\r\n"},
        {"升級\x01說明", "升級\r\r\n說明"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        const Formatted f = Format(c.Given);
        EXPECT_EQ(f.Text, c.Expected);
        EXPECT_TRUE(f.Terminated);
    }
}

// 2,003 bytes of text fit before the zero byte; a piece that would cross
// that line is left out whole.
TEST(FormatDescription, StopsBeforeAPieceThatWouldNotFit)
{
    struct Case {
        const char* Name;
        std::string Given;
        size_t Length;
    };
    const std::string ming = "升";  // two bytes
    const std::array<Case, 7> cases{{
        {"plain text fills the buffer", std::string(3000, 'a'), 2003},
        {"exactly full", std::string(2003, 'a'), 2003},
        {"break that just fits", std::string(2000, 'a') + "\x01", 2003},
        {"break one byte too long", std::string(2001, 'a') + "\x01" "b", 2001},
        {"character that just fits", std::string(2001, 'a') + ming, 2003},
        {"character not split", std::string(2002, 'a') + ming, 2002},
        {"breaks only", std::string(1000, '\r'), 2001},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Formatted f = Format(c.Given);
        EXPECT_EQ(f.Length, c.Length);
        EXPECT_TRUE(f.Terminated);
        EXPECT_TRUE(f.GuardIntact);
    }
}

// Each byte 1 and CR is one line break of the pane. (A lone LF is copied
// as it is; Wine's edit control breaks there too, Windows' does not.)
TEST_F(MainWindowTest, DescriptionBreaksAreLinesOfThePane)
{
    ShowDescription("第一行\x01第二行\r第三行\nstill third");
    EXPECT_EQ(WindowText(controls.DescriptionPane),
              "第一行\r\r\n第二行\r\r\n第三行\nstill third");
    ShowDescription("第一行\x01第二行\r第三行");
    EXPECT_EQ(SendMessageA(controls.DescriptionPane, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_NE(GetWindowLongA(controls.DescriptionPane, GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(MainWindowTest, LongDescriptionIsCutToTheBuffer)
{
    std::string text;
    while (text.size() < 2500) text += "升級說明\x01";
    ShowDescription(text.c_str());
    const std::string shown = WindowText(controls.DescriptionPane);
    EXPECT_LE(shown.size(), 2003u);
    EXPECT_GT(shown.size(), 2003u - 3);
    // The cut falls between pieces: the pane ends with a whole break or character.
    const Formatted f = Format(text);
    EXPECT_EQ(shown, f.Text);
}
