// The name the open-file dialog starts with: a folder becomes a name inside
// it, and a long field is cut at a character boundary inside the buffer.
#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "ui/main_window.h"

namespace {

// Checks what PrepareBrowseName writes for short, folder and overlong fields. Each case goes
// through Prepare, which lends the function the front of a larger array filled with this byte and
// reports both the name and whether the bytes behind it survived. No expected name contains the
// byte, so leftover filling cannot pass for text.
constexpr char Guard = '\x7f';

struct Prepared {
    std::string Name;
    bool GuardIntact;
};

Prepared Prepare(const std::string& field)
{
    std::array<char, BrowseNameSize + 16> bytes;
    bytes.fill(Guard);
    PrepareBrowseName(field, std::span<char, BrowseNameSize>(bytes.data(), BrowseNameSize));
    // The search stops at the end of the lent part, so a zero byte missing there shows up as a
    // wrong name instead of a read into the guard bytes.
    const auto end = std::find(bytes.begin(), bytes.begin() + BrowseNameSize, '\0');
    Prepared out{};
    out.Name = end == bytes.begin() + BrowseNameSize ? "<unterminated>"
                                                     : std::string(bytes.begin(), end);
    out.GuardIntact = std::all_of(bytes.begin() + BrowseNameSize, bytes.end(),
                                  [](char b) { return b == Guard; });
    return out;
}

}  // namespace

TEST(PrepareBrowseName, FolderBecomesANameInsideIt)
{
    struct Case {
        std::string Field;
        std::string Name;
    };
    // A point is added only after a trailing separator, except that "." alone becomes ".\.", while
    // ".." stays as it is.
    const std::array<Case, 8> cases{{
        {"", ""},
        {".", ".\\."},
        {".\\", ".\\."},
        {"..", ".."},
        {"C:\\App\\", "C:\\App\\."},
        {"C:\\App", "C:\\App"},
        {"C:\\App\\setup.exe", "C:\\App\\setup.exe"},
        // 許 ends in the byte 0x5C, which is no separator there.
        {"C:\\許", "C:\\許"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Field);
        const Prepared p = Prepare(c.Field);
        EXPECT_EQ(p.Name, c.Name);
        EXPECT_TRUE(p.GuardIntact);
    }
}

TEST(PrepareBrowseName, LongFieldIsCutAtACharacterBoundary)
{
    struct Case {
        const char* What;
        std::string Field;
        std::string Name;
    };
    const std::string ming = "升";  // two bytes
    // The longest name is 249 bytes. With 248 letters, a two-byte character would make 250, so it
    // goes whole and 248 remain; a backslash makes 249 and leaves no room for the point.
    const std::array<Case, 6> cases{{
        {"249 bytes fit", std::string(249, 'a'), std::string(249, 'a')},
        {"250 bytes lose one", std::string(250, 'a'), std::string(249, 'a')},
        {"far too long", std::string(2000, 'a'), std::string(249, 'a')},
        {"last character fits", std::string(247, 'a') + ming, std::string(247, 'a') + ming},
        {"last character not split", std::string(248, 'a') + ming, std::string(248, 'a')},
        {"added point cut off", std::string(248, 'a') + "\\", std::string(248, 'a') + "\\"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Prepared p = Prepare(c.Field);
        EXPECT_EQ(p.Name, c.Name);
        EXPECT_TRUE(p.GuardIntact);
    }
}
