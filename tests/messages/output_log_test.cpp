// The output log against a real list box: word wrapping at 79 byte columns,
// the growing last line, empty and blank lines, the column kept across
// ResetLog, and the messages that shape a run's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/session.h"
#include "messages/output_log.h"
#include "test_window.h"
#include "tests/tools/list_box_win32.h"

namespace {

std::string Bytes(int count, char c) { return std::string(static_cast<size_t>(count), c); }
std::string Blanks(int count) { return Bytes(count, ' '); }
std::string Repeat(std::string_view text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

class OutputLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = test_window::CreateHost();
        ASSERT_NE(host_, nullptr);
        // Not sorted: items stay in the order they are added.
        list_ = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                                0, 0, 560, 120, host_, reinterpret_cast<HMENU>(1), GetModuleHandleA(nullptr),
                                nullptr);
        ASSERT_NE(list_, nullptr);
        AttachOutputLog(list_);
        StartAtColumnZero();
        // The run under way names its entry.
        Session.RunEntryName = &entryName_;
    }
    void TearDown() override
    {
        Session.RunEntryName = nullptr;
        AttachOutputLog(nullptr);
        if (host_)
            DestroyWindow(host_);
    }

    // The column outlives ResetLog; a line break brings it back to 0.
    static void StartAtColumnZero()
    {
        PrintText("\r");
        ResetLog();
    }

    std::vector<std::string> Items() const { return ListBoxItems(list_); }

    HWND host_ = nullptr;
    HWND list_ = nullptr;
    std::string entryName_ = "a.dll";
};

using Lines = std::vector<std::string>;

TEST_F(OutputLog, WrapsWordsAt79ByteColumns)
{
    const std::string a70 = Bytes(70, 'A');
    struct Case {
        const char* name;
        std::string text;
        Lines expected;
    };
    const Case cases[] = {
        {"word ending at column 78 stays", a70 + " " + Bytes(7, 'B'), {a70 + " " + Bytes(7, 'B')}},
        {"word reaching column 79 wraps", a70 + " " + Bytes(8, 'B'), {a70 + " ", Bytes(8, 'B')}},
        {"double-byte characters count two columns", Repeat("中", 35) + " " + Repeat("中", 3) + "a",
         {Repeat("中", 35) + " " + Repeat("中", 3) + "a"}},
        {"double-byte word reaching column 79 wraps", Repeat("中", 35) + " " + Repeat("中", 4),
         {Repeat("中", 35) + " ", Repeat("中", 4)}},
        {"wrapped word sets the column to its length", a70 + " " + Bytes(8, 'B') + " " + Bytes(69, 'C'),
         {a70 + " ", Bytes(8, 'B') + " " + Bytes(69, 'C')}},
        {"wrapped word then one byte too many", a70 + " " + Bytes(8, 'B') + " " + Bytes(70, 'C'),
         {a70 + " ", Bytes(8, 'B') + " ", Bytes(70, 'C')}},
        {"blanks never wrap but push the next word", a70 + Blanks(10) + "b", {a70 + Blanks(10), "b"}},
        {"long word after a line break follows an empty line", Bytes(79, 'X'), {"", Bytes(79, 'X')}},
        {"long word gets a line of its own", "a " + Bytes(80, 'X') + " b", {"a ", Bytes(80, 'X') + " ", "b"}},
        {"line of blanks stays an item", "   \rz", {"   ", "z"}},
        {"line break with nothing pending adds an empty item", "\r", {""}},
        {"two line breaks leave one empty line", "a\r\rb", {"a", "", "b"}},
        {"line break ends the line", "a b\rc", {"a b", "c"}},
        {"line feed and tab belong to words", "a\n\tb c", {"a\n\tb c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAtColumnZero();
        PrintText(c.text);
        EXPECT_EQ(Items(), c.expected);
    }
}

TEST_F(OutputLog, ShowsTheGrowingLineAsTheLastItem)
{
    PrintText("ab");
    EXPECT_EQ(Items(), Lines({"ab"}));
    PrintText(" cd ");
    EXPECT_EQ(Items(), Lines({"ab cd "}));
    PrintText("\ref");
    EXPECT_EQ(Items(), Lines({"ab cd ", "ef"}));
}

TEST_F(OutputLog, FileLineJoinsPreparingAndOutcome)
{
    const std::string preparing = "正準備更新檔案 \"a.dll\":" + Blanks(11);
    PrintMessage(ResultCode::PreparingFile);
    EXPECT_EQ(Items(), Lines({preparing}));
    PrintMessage(ResultCode::AlreadyUpdated);
    PrintText("z");
    EXPECT_EQ(Items(), Lines({preparing + "(檔案早已更新)" + Blanks(7), "z"}));
}

TEST_F(OutputLog, RunOpensWithCheckingLineAndEmptyLine)
{
    PrintMessage(ResultCode::CheckingPackage);
    EXPECT_EQ(Items(), Lines({"正在檢查此升級檔是否可以正確套用:" + Blanks(9), ""}));
}

TEST_F(OutputLog, SuccessStandsOnALineOfItsOwn)
{
    const std::string applied = "已順利套用升級檔!" + Blanks(19);

    // After a file's line ended by "完畢": an empty line first.
    PrintMessage(ResultCode::PreparingFile);
    PrintMessage(ResultCode::FileDone);
    PrintMessage(ResultCode::AppliedOk);
    PrintText("z");
    EXPECT_EQ(Items(), Lines({"正準備更新檔案 \"a.dll\":" + Blanks(11) + "完畢", "", applied, "z"}));

    // With a line still open: the leading line break ends it.
    StartAtColumnZero();
    PrintText("x");
    PrintMessage(ResultCode::AppliedOk);
    EXPECT_EQ(Items(), Lines({"x", applied}));
}

TEST_F(OutputLog, BlanksAfterTheLastLineBreakOpenALine)
{
    PrintMessage(ResultCode::DiskFull);
    PrintText("z");
    EXPECT_EQ(Items(), Lines({"", "錯誤!! 磁碟空間不足，無法套用升級檔。除非您能空出一些該軟體所在的磁碟空間。",
                              Blanks(33) + "z"}));
}

TEST_F(OutputLog, ResetEmptiesTheListButKeepsTheColumn)
{
    // Message 13 leaves the column at 83: the next run's first word wraps.
    PrintText("\r");
    PrintMessage(ResultCode::UserAbort);
    ResetLog();
    EXPECT_TRUE(Items().empty());
    PrintMessage(ResultCode::CheckingPackage);
    EXPECT_EQ(Items(), Lines({"", "正在檢查此升級檔是否可以正確套用:" + Blanks(9), ""}));

    // An open line is dropped, not replaced later.
    StartAtColumnZero();
    PrintText("abc");
    ResetLog();
    PrintText("d");
    EXPECT_EQ(Items(), Lines({"d"}));
    PrintText(" e\rf");
    EXPECT_EQ(Items(), Lines({"d e", "f"}));
}

TEST_F(OutputLog, KeepsTheNewestLineInView)
{
    for (int i = 0; i < 40; ++i)
        PrintText("line " + std::to_string(i) + "\r");
    PrintText("last");
    const auto count = SendMessageA(list_, LB_GETCOUNT, 0, 0);
    ASSERT_EQ(count, 41);
    EXPECT_GT(SendMessageA(list_, LB_GETTOPINDEX, 0, 0), 0);
    RECT client{}, item{};
    GetClientRect(list_, &client);
    ASSERT_NE(SendMessageA(list_, LB_GETITEMRECT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&item)),
              LB_ERR);
    EXPECT_GE(item.top, client.top);
    EXPECT_LE(item.bottom, client.bottom);
}

int listAdds = 0;
WNDPROC listProc = nullptr;

LRESULT CALLBACK CountingListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == LB_ADDSTRING)
        ++listAdds;
    return CallWindowProcA(listProc, window, message, wParam, lParam);
}

// The words of one print appear together: the list changes once for each
// line that ends inside the print and once for the line left growing, and
// every item ends with its exact text.
TEST_F(OutputLog, ShowsEachPrintOnceNotEachWord)
{
    listProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingListProc)));
    listAdds = 0;
    PrintText("a" + Blanks(30) + "b c d e" + Blanks(5));
    EXPECT_EQ(Items(), Lines({"a" + Blanks(30) + "b c d e" + Blanks(5)}));
    EXPECT_EQ(listAdds, 1);

    listAdds = 0;
    PrintText(Blanks(4) + "\r" + Blanks(3) + "f g");
    EXPECT_EQ(Items(), Lines({"a" + Blanks(30) + "b c d e" + Blanks(9), Blanks(3) + "f g"}));
    EXPECT_EQ(listAdds, 2);

    listAdds = 0;
    PrintText("");
    EXPECT_EQ(listAdds, 0);
    SetWindowLongPtrA(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProc));
}

// The window must repaint and take the close request while a run prints.
TEST_F(OutputLog, DispatchesQueuedMessagesWhileShowingLines)
{
    test_window::AppMessages = 0;
    PostMessageA(host_, WM_APP, 0, 0);
    PrintText("a");
    EXPECT_EQ(test_window::AppMessages, 1);

    PrintText("\r");
    PostMessageA(host_, WM_APP, 0, 0);
    PrintText("\r");  // an empty line: nothing pending to show
    EXPECT_EQ(test_window::AppMessages, 2);
}

}  // namespace
