// The window's commands: the busy state and its guard, the close request,
// the Alt shortcuts, the Apply action around a run, and the footer link.
#include <array>
#include <string>
#include <vector>

#include "messages/catalogue.h"
#include "tests/tools/list_box_win32.h"
#include "ui/window_parts.h"
#include "window_fixture.h"

namespace {

// Which pixels of a rectangle are the footer's blue (or its blend with the
// background at glyph edges).
std::vector<bool> BluishPixels(HDC dc, RECT area)
{
    std::vector<bool> bluish;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            bluish.push_back(c != CLR_INVALID && GetBValue(c) > GetRValue(c) + 40 && GetBValue(c) > GetGValue(c) + 40);
        }
    }
    return bluish;
}

std::vector<bool> FooterPixels(HWND window, RECT area)
{
    HDC dc = GetDC(window);
    std::vector<bool> pixels = BluishPixels(dc, area);
    ReleaseDC(window, dc);
    return pixels;
}

// The same rectangle with text drawn at left as the footer draws its first
// text, on the window's background.
std::vector<bool> DrawnFooterPixels(HWND window, const std::string& text, int left, RECT area)
{
    HDC windowDc = GetDC(window);
    HDC dc = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, 600, 400);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const RECT all{0, 0, 600, 400};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, Fonts().Footer);
    SetTextColor(dc, RGB(0, 0, 238));
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, left, 347, text.data(), static_cast<int>(text.size()));
    std::vector<bool> pixels = BluishPixels(dc, area);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(window, windowDc);
    return pixels;
}

void SysChar(HWND window, char c) { SendMessageA(window, WM_SYSCHAR, static_cast<WPARAM>(c), 0); }
void Command(HWND window, HWND control)
{
    SendMessageA(window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(control));
}

bool Enabled(HWND control) { return IsWindowEnabled(control) != FALSE; }

// An item of ours in the output list: a run would reset the list.
void MarkList(HWND list)
{
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("marker"));
}
bool ListStillMarked(HWND list)
{
    return ListBoxItems(list) == std::vector<std::string>{"marker"};
}

}  // namespace

TEST_F(MainWindowTest, SetBusyCaptionsAndEnabledStates)
{
    EXPECT_EQ(WindowText(controls.Exit), " 取消  ");
    EnableWindow(controls.Browse, FALSE);

    SetBusy(BusyState::Busy);
    EXPECT_TRUE(Session.BusyFlag);
    EXPECT_EQ(WindowText(controls.Exit), "結束 ");
    EXPECT_FALSE(Enabled(controls.Exit));
    EXPECT_FALSE(Enabled(controls.Apply));
    EXPECT_TRUE(Enabled(controls.TargetField));

    SetField("C:\\App");
    SetBusy(BusyState::Idle);
    EXPECT_FALSE(Session.BusyFlag);
    EXPECT_EQ(WindowText(controls.Exit), "結束(&E)");
    EXPECT_TRUE(Enabled(controls.Exit));
    EXPECT_TRUE(Enabled(controls.Apply));
    // Browse belongs to the Apply action, not to the busy state.
    EXPECT_FALSE(Enabled(controls.Browse));

    SetField("");
    SetBusy(BusyState::Idle);
    EXPECT_FALSE(Enabled(controls.Apply));
}

// While a run is busy, buttons and shortcuts do nothing at all.
TEST_F(MainWindowTest, BusyWindowRefusesCommandsAndShortcuts)
{
    SetField("C:\\Elsewhere");
    MarkList(controls.OutputList);
    Session.BusyFlag = true;

    BoxAnswerer anyDialog(IDCANCEL);
    Command(window, controls.Exit);
    Command(window, controls.Apply);
    Command(window, controls.Browse);
    for (const char c : {'a', 'b', 'e'}) SysChar(window, c);
    EXPECT_FALSE(anyDialog.Finish().has_value());

    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetControlText(controls.TargetField), "C:\\Elsewhere");
    EXPECT_TRUE(ListStillMarked(controls.OutputList));
}

TEST_F(MainWindowTest, ExitWhileIdleDestroysAndPostsQuit)
{
    for (const bool shortcut : {false, true}) {
        SCOPED_TRACE(shortcut);
        if (!IsWindow(window)) {
            window = CreateMainWindow(GetModuleHandleA(nullptr));
            controls = Controls();
        }
        if (shortcut) {
            SysChar(window, 'e');
        } else {
            Command(window, controls.Exit);
        }
        EXPECT_FALSE(IsWindow(window));
        EXPECT_TRUE(TakeQuitMessage());
    }
}

// Alt+b opens the open-file dialog. Cancelled, it changes nothing but the
// idle refresh, which enables Apply for the field's text; confirmed, the
// chosen file becomes the target and the field's text.
TEST_F(MainWindowTest, BrowseShortcutOpensTheFileDialog)
{
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    struct Case {
        int Answer;
        std::string Typed;
        std::string Field;
    };
    for (const Case& c : {Case{IDCANCEL, "", "."}, Case{IDOK, program, program}}) {
        SCOPED_TRACE(c.Answer);
        SetField(".");
        EnableWindow(controls.Apply, FALSE);
        BoxAnswerer answerer(c.Answer, c.Typed);
        SysChar(window, 'b');
        const std::optional<SeenBox> dialog = answerer.Finish();
        ASSERT_TRUE(dialog.has_value());
        EXPECT_EQ(dialog->Owner, window);
        EXPECT_EQ(dialog->Caption, "選擇要到套用升級的目標:" + std::string(9, ' '));
        EXPECT_EQ(GetControlText(controls.TargetField), c.Field);
        EXPECT_EQ(WindowText(controls.Exit), "結束(&E)");
        EXPECT_TRUE(Enabled(controls.Apply));
    }
}

// The whole window, controls included, shows the busy state's cursor.
TEST_F(MainWindowTest, CursorFollowsTheBusyState)
{
    for (const bool busy : {false, true}) {
        Session.BusyFlag = busy;
        const LRESULT handled =
            SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(controls.OutputList),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(handled, TRUE);
        EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, busy ? IDC_WAIT : IDC_ARROW));
    }
}

// Only the lower-case letters act; the others leave the window as it is.
TEST_F(MainWindowTest, OtherCharactersAreNoShortcuts)
{
    SetField("C:\\Elsewhere");
    MarkList(controls.OutputList);
    BoxAnswerer anyDialog(IDCANCEL);
    for (const char c : {'A', 'B', 'E', 'x', 'q', ' '}) SysChar(window, c);
    EXPECT_FALSE(anyDialog.Finish().has_value());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetControlText(controls.TargetField), "C:\\Elsewhere");
    EXPECT_TRUE(ListStillMarked(controls.OutputList));
}

TEST_F(MainWindowTest, CloseWhileIdleClosesWithoutAsking)
{
    BoxAnswerer anyDialog(IDNO);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(anyDialog.Finish().has_value());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(TakeQuitMessage());
}

// Busy: the user is asked; Yes raises the abort flag, and the window stays
// open either way until the run ends.
TEST_F(MainWindowTest, CloseWhileBusyAsksAndYesRaisesAbort)
{
    struct Case {
        int Answer;
        bool Abort;
    };
    for (const Case c : {Case{IDNO, false}, Case{IDYES, true}}) {
        SCOPED_TRACE(c.Answer);
        Session.BusyFlag = true;
        BoxAnswerer answerer(c.Answer);
        SendMessageA(window, WM_CLOSE, 0, 0);
        const std::optional<SeenBox> box = answerer.Finish();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->Owner, window);
        EXPECT_EQ(box->Caption, "確認   ");
        EXPECT_EQ(box->Text, "確定結束並停止正在進行的作業嗎 ?!     ");
        EXPECT_TRUE(box->HasYes);
        EXPECT_TRUE(box->HasNo);
        EXPECT_FALSE(box->HasOk);
        EXPECT_EQ(Session.AbortFlag, c.Abort);
        EXPECT_TRUE(IsWindow(window));
    }
}

// Apply takes the field's text as the target; an empty field starts nothing.
TEST_F(MainWindowTest, ApplyWithEmptyFieldStartsNoRun)
{
    MarkList(controls.OutputList);
    Command(window, controls.Apply);
    EXPECT_TRUE(ListStillMarked(controls.OutputList));
}

// A failed run leaves the window ready for another target; Alt+a starts a
// run even with the Apply button hidden and disabled.
TEST_F(MainWindowTest, FailedRunReenablesBrowseAndField)
{
    const std::string target = "Z:\\qrv-ui-test\\no such folder";
    SetField(target.c_str());
    ShowWindow(controls.Apply, SW_HIDE);
    EnableWindow(controls.Apply, FALSE);
    MarkList(controls.OutputList);

    SysChar(window, 'a');

    EXPECT_FALSE(ListStillMarked(controls.OutputList));
    EXPECT_FALSE(Session.BusyFlag);
    EXPECT_EQ(WindowText(controls.Exit), "結束(&E)");
    EXPECT_TRUE(Enabled(controls.Browse));
    EXPECT_TRUE(Enabled(controls.TargetField));
    EXPECT_TRUE(Enabled(controls.Apply));
    EXPECT_TRUE(IsWindow(window));
}

// Apply after a run that left moves for the next start runs nothing, but
// offers the restart once more, and after No says again that the upgrade
// completes at the next start.
TEST_F(MainWindowTest, ApplyWithRestartPendingAsksAgainAndRunsNothing)
{
    Session.RestartPending = true;
    SetField("C:\\App");
    MarkList(controls.OutputList);
    EnableWindow(controls.Browse, FALSE);

    BoxAnswerer no(IDNO);
    EXPECT_EQ(ApplyAction("C:\\App"), ResultCode::RestartNotDone);
    const std::optional<SeenBox> box = no.Finish();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, MessageText(ResultCode::RestartQuestion));
    EXPECT_TRUE(box->HasYes && box->HasNo);

    const std::vector<std::string> items = ListBoxItems(controls.OutputList);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0], "marker");
    EXPECT_NE(items.back().find("升級將在下次開機時完成"), std::string::npos);
    EXPECT_FALSE(Session.BusyFlag);
    EXPECT_EQ(WindowText(controls.Exit), " 取消  ");
    EXPECT_FALSE(Enabled(controls.Browse));
}

// A package's publisher takes the footer, as wide as its name, and opens
// its link; its title takes the title bar. The painted name is the one the
// footer's font draws for it; without them, the maker's footer is back.
TEST_F(MainWindowTest, PublisherLinkAndTitleOfThePackage)
{
    PrivateClassesRoot classes;
    ASSERT_TRUE(classes.Ready());
    const std::string publisher = "範例軟體股份有限公司 Example Software";
    const std::string link = "https://www.example.com.tw/support";
    ShowBranding({publisher, link, "範例程式 4.2 升級", ""});
    EXPECT_EQ(WindowText(window), "範例程式 4.2 升級");
    const LinkArea name = FooterNameArea();
    const LinkArea address = FooterAddressArea();
    // Too long for the maker's places: moved left to end before Apply, as
    // far as the labels' margin.
    EXPECT_GT(name.Right - name.Left, 243 - 137);
    EXPECT_GT(address.Left, name.Right);
    EXPECT_GE(name.Left, 15);
    EXPECT_LT(name.Left, 137);
    EXPECT_TRUE(address.Right <= 440 || name.Left == 15) << address.Right;
    const std::array<std::pair<int, int>, 4> opening{{{name.Left, 355}, {name.Right, 349}, {address.Left, 361},
                                                      {address.Right, 355}}};
    for (const auto& [x, y] : opening) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        BoxAnswerer answerer(IDOK);
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        const std::optional<SeenBox> box = answerer.Finish();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->Text, ManualOpenText(link));
    }
    for (const int x : {name.Left - 1, name.Right + 1, address.Left - 1, address.Right + 1}) {
        BoxAnswerer answerer(IDOK);
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 355));
        EXPECT_FALSE(answerer.Finish().has_value()) << x;
    }

    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    const RECT strip{name.Left, 347, name.Right + 1, 363};
    EXPECT_EQ(FooterPixels(window, strip), DrawnFooterPixels(window, publisher, name.Left, strip));

    // A short name and link keep the maker's places.
    ShowBranding({"範例", "https://a.example/", "", ""});
    EXPECT_EQ(FooterNameArea().Left, 137);
    EXPECT_EQ(FooterAddressArea().Left, 275);

    ShowBranding(PackageExtension{});
    EXPECT_EQ(FooterName(), MakerSiteName);
    EXPECT_EQ(FooterNameArea().Right, SiteNameArea.Right);
    EXPECT_EQ(FooterAddressArea().Left, WebAddressArea.Left);
}

// The two footer areas open the maker's address, busy or idle, with
// inclusive bounds. With no ".htm" association the link shows its box,
// which tells a click that opened from one that did not.
TEST_F(MainWindowTest, FooterAreasOpenTheWebLink)
{
    PrivateClassesRoot classes;
    ASSERT_TRUE(classes.Ready());
    struct Case {
        int X, Y;
        bool Opens;
    };
    const std::array<Case, 14> cases{{
        {137, 349, true}, {243, 361, true}, {190, 355, true},
        {275, 349, true}, {429, 361, true}, {350, 355, true},
        {136, 355, false}, {244, 355, false}, {274, 355, false}, {430, 355, false},
        {190, 348, false}, {190, 362, false}, {350, 348, false}, {350, 362, false},
    }};
    for (const bool busy : {false, true}) {
        Session.BusyFlag = busy;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.X << "," << c.Y << " busy " << busy);
            BoxAnswerer answerer(IDOK);
            SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.X, c.Y));
            const std::optional<SeenBox> box = answerer.Finish();
            ASSERT_EQ(box.has_value(), c.Opens);
            if (box) {
                EXPECT_EQ(box->Text, ManualOpenText(MakerWebAddress));
            }
        }
    }
}
