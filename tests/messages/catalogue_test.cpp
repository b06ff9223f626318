// The message catalogue and placeholder expansion: the exact bytes of the
// templates (Big5 texts, closing blanks, line breaks) and every rule of %.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include "base/session.h"
#include "messages/catalogue.h"

namespace {

// The count must not be negative: the cast to size_t would turn -1 into a huge length.
std::string Blanks(int count) { return std::string(static_cast<size_t>(count), ' '); }

// Keeps the placeholder values of one test from leaking into the next.
class MessagePlaceholders : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = Session.PackagePath;
        // The run under way names the file and the folder.
        Session.RunEntryName = &file_;
        Session.RunFolder = &folder_;
        SetValues("", "", "");
    }
    void TearDown() override
    {
        Session.PackagePath = saved_;
        Session.RunEntryName = nullptr;
        Session.RunFolder = nullptr;
    }
    void SetValues(const std::string& package, const std::string& file, const std::string& folder)
    {
        Session.PackagePath = package;
        file_ = file;
        folder_ = folder;
    }

private:
    std::string saved_;
    std::string file_;
    std::string folder_;
};

TEST_F(MessagePlaceholders, ExpandTemplateFollowsEveryRule)
{
    // Stands in for a value that is exactly "." or ".\"; the three blanks belong to the
    // replacement text.
    const std::string here = "目前所在資料夾" + Blanks(3);
    struct Case {
        const char* name;
        std::string_view text;
        std::string package, file, folder;
        std::string expected;
    };
    // A percent sign does not escape another: in "%%n" the first is kept because no known letter
    // follows it, then "%n" becomes CR, giving "%\r". The values lose only a leading ".\", so
    // ".\Data\Bin" gives "Data\Bin" while "..\x" and ".x" stay whole. Inserted values are not
    // scanned again, so a file named "a%nb%p" comes out unchanged.
    const Case cases[] = {
        {"plain text", "abc 中文", "", "", "", "abc 中文"},
        {"line break is a lone CR", "a%nb", "", "", "", "a\rb"},
        {"leading line break", "%n錯誤", "", "", "", "\r錯誤"},
        {"percent then line break", "%%n", "", "", "", "%\r"},
        {"unknown letter kept", "%x", "", "", "", "%x"},
        {"letters are case-sensitive", "%N%P", "", "", "", "%N%P"},
        {"trailing percent", "50%", "", "", "", "50%"},
        {"lone percent", "%", "", "", "", "%"},
        {"two percents", "%%", "", "", "", "%%"},
        {"package path", "[%p]", "C:\\App\\a.dll", "", "", "[C:\\App\\a.dll]"},
        {"file name", "[%m]", "", "a.dll", "", "[a.dll]"},
        {"target folder", "[%s]", "", "", "D:\\Soft", "[D:\\Soft]"},
        {"empty value adds nothing", "[%m]", "", "", "", "[]"},
        {"dot is the current folder", "[%m]", "", ".", "", "[" + here + "]"},
        {"dot backslash is the current folder", "[%s]", "", "", ".\\", "[" + here + "]"},
        {"dot backslash prefix dropped", "[%s]", "", "", ".\\Data\\Bin", "[Data\\Bin]"},
        {"shortest prefixed value", "[%m]", "", ".\\a", "", "[a]"},
        {"prefix before a Big5 name", "[%p]", ".\\許功蓋", "", "", "[許功蓋]"},
        {"dot dot stays", "[%m]", "", "..\\x", "", "[..\\x]"},
        {"dot name stays", "[%m]", "", ".x", "", "[.x]"},
        {"absolute path stays", "[%s]", "", "", "C:\\App\\a.dll", "[C:\\App\\a.dll]"},
        {"values are not expanded again", "[%m]", "", "a%nb%p", "", "[a%nb%p]"},
        {"all three", "%p|%m|%s", "P", "M", "S", "P|M|S"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since all rows share the same expectation line.
        SCOPED_TRACE(c.name);
        SetValues(c.package, c.file, c.folder);
        EXPECT_EQ(ExpandTemplate(c.text), c.expected);
    }
}

// The closing blanks count as log columns, so each must be exact.
TEST(MessageCatalogue, TemplatesEndInTheirBlanksAndLineBreaks)
{
    struct Case {
        int number;
        std::string expected;
    };
    // These are raw templates, so %n, %m and %p still stand unexpanded. The blanks may follow the
    // last %n, as in 38 and 40, and then open a new line instead of padding the old one.
    const Case cases[] = {
        {20, "正準備更新檔案 \"%m\":" + Blanks(11)},
        {28, "語法: Patchname.exe [路徑]" + Blanks(1) + "%n"},
        {30, "正在檢查此升級檔是否可以正確套用:" + Blanks(9) + "%n%n"},
        {36, "完畢%n"},
        {24, "%n已順利套用升級檔!" + Blanks(19) + "%n"},
        {14, "%n錯誤!! \"%p\" 並非升級檔。" + Blanks(5)},
        {38, "%n錯誤!! 磁碟空間不足，無法套用升級檔。除非您能空出一些該軟體所在的磁碟空間。%n" + Blanks(33)},
        {40, "查詢軟體的「安裝路徑」登錄資料失敗! 這可能是那軟體沒有依正確方法安裝，請重新安裝該軟體以便進行升級!%n" + Blanks(53)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(MessageTemplate(c.number), c.expected);
    }
}

// Guards against the texts reaching the program in UTF-8 or another code
// page: the expected bytes were taken from iconv -t CP950.
TEST(MessageCatalogue, TextsAreBig5Bytes)
{
    // 錯誤
    EXPECT_TRUE(MessageTemplate(1).starts_with("\xBF\xF9\xBB\x7E!! "));
    // 完畢 and %n
    EXPECT_EQ(MessageTemplate(36), "\xA7\xB9\xB2\xA6%n");
    // 「安裝路徑」
    EXPECT_NE(MessageTemplate(40).find("\xA1\x75\xA6\x77\xB8\xCB\xB8\xF4\xAE\x7C\xA1\x76"), std::string_view::npos);
    // full-width comma and full stop
    EXPECT_NE(MessageTemplate(38).find("\xA1\x41"), std::string_view::npos);
    EXPECT_NE(MessageTemplate(38).find("\xA1\x43"), std::string_view::npos);
    // 正準備更新檔案, then a blank and the quoted %m
    EXPECT_TRUE(MessageTemplate(20).starts_with(
        "\xA5\xBF\xB7\xC7\xB3\xC6\xA7\xF3\xB7\x73\xC0\xC9\xAE\xD7 \"%m\":"));
}

TEST_F(MessagePlaceholders, MessageTextExpandsTheTemplate)
{
    // The ".\" prefix goes here too, so the quoted name is "Bin\a.dll".
    SetValues("", ".\\Bin\\a.dll", "");
    EXPECT_EQ(MessageText(20), "正準備更新檔案 \"Bin\\a.dll\":" + Blanks(11));

    SetValues("", ".", "");
    // 目前所在資料夾 and its 3 blanks between the quotes
    EXPECT_EQ(MessageText(20), "\xA5\xBF\xB7\xC7\xB3\xC6\xA7\xF3\xB7\x73\xC0\xC9\xAE\xD7 \""
                               "\xA5\xD8\xAB\x65\xA9\xD2\xA6\x62\xB8\xEA\xAE\xC6\xA7\xA8   \":" +
                                   Blanks(11));

    // Each %n turns into a single CR, both before and after the text, and the closing blanks
    // survive.
    EXPECT_EQ(MessageText(24), "\r已順利套用升級檔!" + Blanks(19) + "\r");
    EXPECT_EQ(MessageText(30), "正在檢查此升級檔是否可以正確套用:" + Blanks(9) + "\r\r");

    SetValues("C:\\App\\patch.exe", "", "");
    // The overload taking a ResultCode expands placeholders as the one taking a number does. The 8
    // blanks come after the CR.
    EXPECT_EQ(MessageText(ResultCode::CannotOpenPackage),
              "錯誤!! 無法開啟升級檔 \"C:\\App\\patch.exe\"!\r" + Blanks(8));
}

TEST(MessageCatalogue, RestartMessagesShareOneText)
{
    // Unlisted numbers also give equal, empty templates, so equality alone would not show that the
    // two messages exist.
    EXPECT_FALSE(MessageTemplate(9).empty());
    EXPECT_EQ(MessageTemplate(10), MessageTemplate(9));
    EXPECT_EQ(MessageTemplate(9),
              "%n部份準備要更新的檔案正在使用。因此無法完成新檔案取代舊檔案作業，並且在您重新開機之前是沒辦法完成。%n%n您現在要重新開機嗎 ?" +
                  Blanks(73));
    // The text holds no placeholder but %n, so this test needs no values from the fixture.
    EXPECT_EQ(MessageText(ResultCode::RestartNotDone), MessageText(ResultCode::RestartQuestion));
}

TEST(MessageCatalogue, HoldsExactlyTheListedNumbers)
{
    constexpr int listed[] = {1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 24, 28,
                              30, 31, 32, 33, 34, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,
                              50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65};
    for (int number = -1; number <= 256; ++number) {
        SCOPED_TRACE(number);
        const bool isListed = std::find(std::begin(listed), std::end(listed), number) != std::end(listed);
        EXPECT_EQ(!MessageTemplate(number).empty(), isListed);
        if (!isListed) {
            EXPECT_EQ(MessageText(number), "");
        }
    }
}

}  // namespace
