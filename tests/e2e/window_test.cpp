// The main window as a person sees it, read from outside the real program:
// its controls after the first run, the layout with and without a
// description, the description's line breaks, and the state after a failed
// and after a successful run.
#include <string>
#include <vector>

#include "builder/writing/record_writer.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr char Blanks19[] = "                   ";
const std::string CheckingLine = std::string("正在檢查此升級檔是否可以正確套用:") + "         ";
const std::string AppliedLine = std::string("已順利套用升級檔!") + Blanks19;

struct Box {
    long Left, Top, Width, Height;
};

Box BoxOf(const driver::Control& control)
{
    return {control.Rect.left, control.Rect.top, control.Rect.right - control.Rect.left,
            control.Rect.bottom - control.Rect.top};
}

void ExpectBox(const driver::Control& control, Box expected, const char* what)
{
    const Box box = BoxOf(control);
    EXPECT_EQ(box.Left, expected.Left) << what;
    EXPECT_EQ(box.Top, expected.Top) << what;
    EXPECT_EQ(box.Width, expected.Width) << what;
    EXPECT_EQ(box.Height, expected.Height) << what;
}

// A list box without LBS_NOINTEGRALHEIGHT shrinks to whole items: it keeps
// the position and width it was given and at most its height.
void ExpectListBox(const driver::Control& control, Box expected)
{
    const Box box = BoxOf(control);
    EXPECT_EQ(box.Left, expected.Left);
    EXPECT_EQ(box.Top, expected.Top);
    EXPECT_EQ(box.Width, expected.Width);
    EXPECT_LE(box.Height, expected.Height);
    EXPECT_GT(box.Height, expected.Height - 20);
}

// A package whose folder comes from a registry key that does not exist:
// the first run fails with message 40 before any pass.
std::vector<uint8_t> MissingKeyFolderData()
{
    ByteVector data;
    FolderRecord folder;
    folder.Kind = FolderKind::RegistryValue;
    folder.RootKey = 0x80000002u;  // HKEY_LOCAL_MACHINE
    folder.SubKey = "Software\\QuorvelTests\\NoSuchProduct";
    folder.ValueName = "InstallPath";
    EXPECT_TRUE(WriteFolderRecord(data, folder));
    EXPECT_TRUE(WriteSectionStart(data, "BACKUP"));
    WriteEndOfSection(data);
    return data;
}

class RunningWindowTest : public EndToEndTest {
protected:
    // Starts the applier and waits until its first run has ended.
    HWND StartAndWait(const std::string& app, const std::string& arguments = "")
    {
        Start("\"" + app + "\"" + arguments);
        HWND window = driver::WaitForMainWindow(process_.Id);
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_TRUE(driver::WaitForIdle(window));
        }
        return window;
    }
    // The exit code is the last run's: 0 applied, 1605 the installed
    // program not found.
    void CloseAndExpect(HWND window, int exitCode = 0)
    {
        driver::RequestClose(window);
        EXPECT_EQ(driver::WaitForExit(process_), exitCode);
    }
};

TEST_F(RunningWindowTest, ControlsAfterASuccessfulFirstRunWithoutDescription)
{
    HWND window = StartAndWait(MakeApplier("upgrade.exe", EmptyFolderData()));
    ASSERT_NE(window, nullptr);
    const std::vector<driver::Control> c = driver::ReadControls(window);
    ASSERT_EQ(c.size(), 6u);
    const char* classes[] = {"Button", "Button", "Button", "Edit", "Edit", "ListBox"};
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i].ClassName, classes[i]) << i;
    }

    // Exit, Apply, Browse: after success Apply is hidden and Browse and the
    // field stay disabled; Exit is the way out.
    EXPECT_EQ(c[0].Text, "結束(&E)");
    EXPECT_TRUE(c[0].Enabled && c[0].Visible);
    ExpectBox(c[0], {519, 345, 65, 25}, "Exit");
    EXPECT_EQ(c[1].Text, "套用(&A)");
    EXPECT_FALSE(c[1].Visible);
    ExpectBox(c[1], {449, 345, 65, 25}, "Apply");
    EXPECT_EQ(c[2].Text, "瀏覽(&B)");
    EXPECT_FALSE(c[2].Enabled);
    ExpectBox(c[2], {519, 10, 65, 25}, "Browse");

    // The field shows the resolved folder; its right edge is always at 500.
    EXPECT_EQ(c[3].Text, ".");
    EXPECT_FALSE(c[3].Enabled);
    EXPECT_EQ(c[3].Rect.right, 500);
    EXPECT_EQ(c[3].Rect.top, 10);
    EXPECT_EQ(c[3].Rect.bottom - c[3].Rect.top, 25);
    EXPECT_TRUE(c[3].ExStyle & WS_EX_CLIENTEDGE);

    EXPECT_FALSE(c[4].Visible);  // no description
    ExpectListBox(c[5], {9, 65, 575, 275});
    // With nothing to do, message 30's empty line is followed by the empty
    // line that message 24's leading break adds, since no line is open.
    EXPECT_EQ(OtherProcessListBoxItems(c[5].Handle), (std::vector<std::string>{CheckingLine, "", "", AppliedLine}));

    CloseAndExpect(window);
}

TEST_F(RunningWindowTest, DescriptionPaneMovesTheControlsDownAndBreaksItsLines)
{
    // A zero byte and a carriage return each break a line; a line feed alone does not.
    const std::string description = std::string("第一行") + '\0' + "second\rthird\nsame";
    HWND window = StartAndWait(MakeApplier("upgrade.exe", EmptyFolderData(), description));
    ASSERT_NE(window, nullptr);
    const std::vector<driver::Control> c = driver::ReadControls(window);
    ASSERT_EQ(c.size(), 6u);

    EXPECT_TRUE(c[4].Visible);
    ExpectBox(c[4], {10, 25, 575, 125}, "pane");
    EXPECT_EQ(c[4].Text, "第一行\r\r\nsecond\r\r\nthird\nsame");
    EXPECT_EQ(BoxOf(c[2]).Top, 160);
    EXPECT_EQ(c[3].Rect.top, 160);
    EXPECT_EQ(c[3].Rect.right, 500);
    ExpectListBox(c[5], {9, 215, 575, 125});

    CloseAndExpect(window);
}

TEST_F(RunningWindowTest, FailedFirstRunLeavesTheWindowReadyForAnotherAttempt)
{
    HWND window = StartAndWait(MakeApplier("upgrade.exe", MissingKeyFolderData()));
    ASSERT_NE(window, nullptr);
    const std::vector<driver::Control> c = driver::ReadControls(window);
    ASSERT_EQ(c.size(), 6u);

    // The field was never filled, so Apply stays disabled; Browse is back.
    EXPECT_TRUE(c[1].Visible);
    EXPECT_FALSE(c[1].Enabled);
    EXPECT_TRUE(c[2].Enabled);
    EXPECT_TRUE(c[3].Enabled);
    const std::string failure = std::string("查詢軟體的「安裝路徑」登錄資料失敗! 這可能是那軟體沒有依正確方法安裝，") +
                                "請重新安裝該軟體以便進行升級!";
    const std::vector<std::string> items = OtherProcessListBoxItems(c[5].Handle);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], CheckingLine);
    EXPECT_EQ(items[1], "");
    // Message 40 wraps at 79 columns; its first words open the third line.
    EXPECT_EQ(items[2].rfind("查詢軟體的「安裝路徑」登錄資料失敗!", 0), 0u) << items[2];

    CloseAndExpect(window, 1605);
}

// Keys typed as a person types them, into whichever control has the focus:
// a click into the field, Tab round the controls, Alt+E from a button.
TEST_F(RunningWindowTest, KeysWorkWhereverTheFocusIs)
{
    HWND window = StartAndWait(MakeApplier("upgrade.exe", MissingKeyFolderData()));
    ASSERT_NE(window, nullptr);
    const std::vector<driver::Control> c = driver::ReadControls(window);
    ASSERT_EQ(c.size(), 6u);
    const HWND exit = c[0].Handle, browse = c[2].Handle, field = c[3].Handle;

    PostMessageA(field, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(field, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    auto focusBecomes = [&](HWND expected) {
        for (int i = 0; i < 200 && driver::FocusedControl(window) != expected; ++i) Sleep(25);
        return driver::FocusedControl(window) == expected;
    };
    ASSERT_TRUE(focusBecomes(field));

    // Apply is disabled (the field is empty): Tab passes it by.
    driver::PressKey(window, VK_TAB, false);
    EXPECT_TRUE(focusBecomes(browse));
    driver::PressKey(window, VK_TAB, false);
    EXPECT_TRUE(focusBecomes(exit));

    driver::PressKey(window, 'E', true);
    EXPECT_EQ(driver::WaitForExit(process_), 1605);
}

TEST_F(RunningWindowTest, AltAStartsAnotherRunEvenWhenApplyIsHidden)
{
    HWND window = StartAndWait(MakeApplier("upgrade.exe", EmptyFolderData()));
    ASSERT_NE(window, nullptr);
    std::vector<driver::Control> c = driver::ReadControls(window);
    ASSERT_EQ(c.size(), 6u);
    ASSERT_FALSE(c[1].Visible);

    // Upper-case A does nothing; lower-case a runs again on the field's text.
    driver::SendAltKey(window, 'A');
    Sleep(300);
    EXPECT_EQ(OtherProcessListBoxItems(c[5].Handle).size(), 4u);
    // The new run empties the log first; wait for it to begin, then to end.
    SendMessageA(c[5].Handle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("marker"));
    driver::SendAltKey(window, 'a');
    for (const DWORD start = GetTickCount();
         OtherProcessListBoxItems(c[5].Handle).size() == 5 && GetTickCount() - start < 30000;) {
        Sleep(25);
    }
    ASSERT_TRUE(driver::WaitForIdle(window));
    EXPECT_EQ(OtherProcessListBoxItems(c[5].Handle), (std::vector<std::string>{CheckingLine, "", "", AppliedLine}));

    // Alt+e acts as the Exit button.
    driver::SendAltKey(window, 'e');
    EXPECT_EQ(driver::WaitForExit(process_), 0);
}

}  // namespace
