// The main window as it is created: frame, child controls in creation
// order, fonts, the layout with and without a description, and the text
// helpers the other parts write through.
#include <array>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

std::string ClassOf(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::vector<HWND> ChildrenInOrder(HWND parent)
{
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

// One window creation as the creating call asked for it.
struct Creation {
    HWND Window;
    HWND Parent;
    std::string ClassName;
    std::string Text;
    bool HasText;
    LONG Style;
    DWORD ExStyle;
    int X, Y, Width, Height;
    HMENU Id = nullptr;
    HINSTANCE Instance = nullptr;
};

std::vector<Creation>& Creations()
{
    static std::vector<Creation> creations;
    return creations;
}

LRESULT CALLBACK RecordCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTA& cs = *reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        Creation c{};
        c.Window = reinterpret_cast<HWND>(wParam);
        c.Parent = cs.hwndParent;
        c.ClassName = IS_INTRESOURCE(cs.lpszClass) ? "#atom" : cs.lpszClass;
        c.HasText = cs.lpszName != nullptr;
        c.Text = cs.lpszName != nullptr ? cs.lpszName : "";
        c.Style = cs.style;
        c.ExStyle = cs.dwExStyle;
        c.X = cs.x;
        c.Y = cs.y;
        c.Width = cs.cx;
        c.Height = cs.cy;
        c.Id = cs.hMenu;
        c.Instance = cs.hInstance;
        // The system makes its own top-level windows too (Wine: "IME").
        if (c.Parent != nullptr || c.ClassName == MainWindowClass) Creations().push_back(c);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Pixels of a client rectangle that match a test, read back from the
// window after it has painted itself.
template <typename Test>
int CountPixels(HWND window, RECT area, Test test)
{
    HDC dc = GetDC(window);
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (test(GetPixel(dc, x, y))) ++count;
        }
    }
    ReleaseDC(window, dc);
    return count;
}

// The footer's blue, or its blend with the background at glyph edges.
bool Bluish(COLORREF c)
{
    return c != CLR_INVALID && GetBValue(c) > GetRValue(c) + 40 && GetBValue(c) > GetGValue(c) + 40;
}
bool Dark(COLORREF c)
{
    return c != CLR_INVALID && GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
}

LONG StyleOf(HWND window) { return GetWindowLongA(window, GWL_STYLE); }

}  // namespace

TEST_F(MainWindowTest, FrameIsHiddenFixedAndCentred)
{
    EXPECT_EQ(MainWindowHandle(), window);
    EXPECT_EQ(ClassOf(window), "Vexlund GUI");
    EXPECT_EQ(WindowText(window), "升級更新程式" + std::string(25, ' '));

    const LONG style = StyleOf(window);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & (WS_VISIBLE | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 600);
    EXPECT_EQ(rect.bottom - rect.top, 405);
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXFULLSCREEN) - 600) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYFULLSCREEN) - 405) / 2);
}

// Every window as the creation call asked for it, seen from a CBT hook:
// the list box, for one, drops its scroll bar styles while it is empty.
TEST_F(MainWindowTest, WindowAndControlsAreCreatedInOrderAsSpecified)
{
    DestroyWindow(window);
    TakeQuitMessage();

    HINSTANCE instance = GetModuleHandleA(nullptr);
    std::vector<Creation>& seen = Creations();
    seen.clear();
    HHOOK hook = SetWindowsHookExA(WH_CBT, RecordCreation, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    window = CreateMainWindow(instance);
    UnhookWindowsHookEx(hook);
    ASSERT_NE(window, nullptr);
    controls = Controls();

    const int left = (GetSystemMetrics(SM_CXFULLSCREEN) - 600) / 2;
    const int top = (GetSystemMetrics(SM_CYFULLSCREEN) - 405) / 2;
    constexpr LONG button = WS_CHILD | WS_VISIBLE | BS_CENTER;
    const std::array<Creation, 7> expected{{
        {window, nullptr, "Vexlund GUI", "升級更新程式" + std::string(25, ' '), true,
         WS_CAPTION | WS_SYSMENU, 0, left, top, 600, 405},
        {controls.Exit, window, "BUTTON", " 取消  ", true, button, 0, 519, 345, 65, 25},
        {controls.Apply, window, "BUTTON", "套用(&A)", true, button, 0, 449, 345, 65, 25},
        {controls.Browse, window, "BUTTON", "瀏覽(&B)", true, button, 0, 0, 0, 0, 0},
        {controls.TargetField, window, "EDIT", "", true, WS_CHILD | WS_VISIBLE,
         WS_EX_CLIENTEDGE, 0, 0, 0, 0},
        {controls.DescriptionPane, window, "EDIT", "", true,
         WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY, WS_EX_CLIENTEDGE, 10, 25, 575, 125},
        {controls.OutputList, window, "LISTBOX", "", false,
         WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL, WS_EX_CLIENTEDGE, 0, 0, 0, 0},
    }};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Creation& e = expected[i];
        const Creation& c = seen[i];
        EXPECT_EQ(c.Window, e.Window);
        EXPECT_EQ(c.Parent, e.Parent);
        EXPECT_EQ(c.ClassName, e.ClassName);
        EXPECT_EQ(c.HasText, e.HasText);
        EXPECT_EQ(c.Text, e.Text);
        EXPECT_EQ(c.Style, e.Style);
        // The system adds WS_EX_WINDOWEDGE to a captioned frame by itself.
        EXPECT_EQ(c.ExStyle & ~WS_EX_WINDOWEDGE, e.ExStyle);
        EXPECT_EQ(c.X, e.X);
        EXPECT_EQ(c.Y, e.Y);
        EXPECT_EQ(c.Width, e.Width);
        EXPECT_EQ(c.Height, e.Height);
        EXPECT_EQ(c.Id, nullptr);
        EXPECT_EQ(c.Instance, instance);
    }
    // Nothing else: the six controls are the window's only children.
    const std::vector<HWND> children = ChildrenInOrder(window);
    EXPECT_EQ(children, (std::vector<HWND>{controls.Exit, controls.Apply, controls.Browse,
                                           controls.TargetField, controls.DescriptionPane,
                                           controls.OutputList}));
}

TEST_F(MainWindowTest, FixedControlsSitWhereCreated)
{
    struct Expected {
        HWND Control;
        RECT Rect;
    };
    const std::array<Expected, 3> expected{{
        {controls.Exit, {519, 345, 584, 370}},
        {controls.Apply, {449, 345, 514, 370}},
        {controls.DescriptionPane, {10, 25, 585, 150}},
    }};
    for (const Expected& e : expected) {
        const RECT rect = ChildRect(e.Control);
        EXPECT_EQ(rect.left, e.Rect.left);
        EXPECT_EQ(rect.top, e.Rect.top);
        EXPECT_EQ(rect.right, e.Rect.right);
        EXPECT_EQ(rect.bottom, e.Rect.bottom);
    }
}

TEST_F(MainWindowTest, FontsAreMingWithTheirPitchAndFamily)
{
    struct Expected {
        HWND Control;
        BYTE PitchAndFamily;
    };
    const std::array<Expected, 5> expected{{
        {controls.Exit, VARIABLE_PITCH | FF_SWISS},
        {controls.Apply, VARIABLE_PITCH | FF_SWISS},
        {controls.Browse, VARIABLE_PITCH | FF_SWISS},
        {controls.OutputList, VARIABLE_PITCH | FF_MODERN},
        {controls.DescriptionPane, FIXED_PITCH | FF_MODERN},
    }};
    for (const Expected& e : expected) {
        auto font = reinterpret_cast<HFONT>(SendMessageA(e.Control, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTA logFont{};
        ASSERT_NE(GetObjectA(font, sizeof logFont, &logFont), 0);
        EXPECT_STREQ(logFont.lfFaceName, "細明體");
        EXPECT_EQ(logFont.lfHeight, -12);
        EXPECT_EQ(logFont.lfWidth, 0);
        EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
        EXPECT_EQ(logFont.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(logFont.lfQuality, PROOF_QUALITY);
        EXPECT_EQ(logFont.lfPitchAndFamily, e.PitchAndFamily);
    }
    // The field keeps the system font, the font its label is measured in.
    EXPECT_EQ(SendMessageA(controls.TargetField, WM_GETFONT, 0, 0), 0);
}

// The field follows its measured label and always ends at x 500; the
// description pushes the field, Browse and the list down by 150.
TEST_F(MainWindowTest, LayoutWithAndWithoutDescription)
{
    const int labelWidth = TextWidth("套用到:  ");
    ASSERT_GT(labelWidth, 0);
    for (const bool withDescription : {false, true}) {
        SCOPED_TRACE(withDescription);
        if (withDescription) ShowDescription("說明");
        const int s = withDescription ? 150 : 0;

        const RECT field = ChildRect(controls.TargetField);
        EXPECT_EQ(field.left, labelWidth + 25);
        EXPECT_EQ(field.right, 500);
        EXPECT_EQ(field.top, s + 10);
        EXPECT_EQ(field.bottom, s + 35);

        const RECT browse = ChildRect(controls.Browse);
        EXPECT_EQ(browse.left, 519);
        EXPECT_EQ(browse.right, 584);
        EXPECT_EQ(browse.top, s + 10);
        EXPECT_EQ(browse.bottom, s + 35);

        const RECT list = ChildRect(controls.OutputList);
        EXPECT_EQ(list.left, 9);
        EXPECT_EQ(list.right, 584);
        EXPECT_EQ(list.top, s + 65);
        // Without LBS_NOINTEGRALHEIGHT the list may trim a partial last row.
        const int height = withDescription ? 125 : 275;
        const int row = static_cast<int>(SendMessageA(controls.OutputList, LB_GETITEMHEIGHT, 0, 0));
        EXPECT_LE(list.bottom - list.top, height);
        EXPECT_GT(list.bottom - list.top, height - row);

        // The frame itself is still hidden: look at the pane's own style.
        const LONG paneStyle = GetWindowLongA(controls.DescriptionPane, GWL_STYLE);
        EXPECT_EQ((paneStyle & WS_VISIBLE) != 0, withDescription);
    }
}

// ".\" is dropped only as a two-byte prefix; the result shows at once.
TEST_F(MainWindowTest, SetControlTextDropsLeadingDotBackslash)
{
    struct Case {
        const char* Given;
        const char* Shown;
    };
    const std::array<Case, 7> cases{{
        {".\\", ""},
        {".\\Data", "Data"},
        {".", "."},
        {"..\\Data", "..\\Data"},
        {".\\.\\Data", ".\\Data"},
        {"C:\\App\\.\\x", "C:\\App\\.\\x"},
        {"升級", "升級"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        SetControlText(controls.TargetField, c.Given);
        EXPECT_EQ(GetControlText(controls.TargetField), c.Shown);
    }
}

// The new text shows at once, and whatever waits in the queue is handled:
// here a queued Alt+e, which closes the idle window.
TEST_F(MainWindowTest, SetControlTextDrainsTheQueue)
{
    PostMessageA(window, WM_SYSCHAR, 'e', 0);
    SetControlText(controls.TargetField, "C:\\App");
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(MainWindowTest, GetControlTextReadsAtMost997Bytes)
{
    const std::string longText(1200, 'x');
    SendMessageA(controls.Exit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(longText.c_str()));
    EXPECT_EQ(GetControlText(controls.Exit), std::string(997, 'x'));
    EXPECT_EQ(GetControlText(controls.TargetField), "");
}

// The window paints its own background, the labels (the description's
// label only with a description) and the two blue footer texts.
TEST_F(MainWindowTest, PaintsBackgroundLabelsAndFooter)
{
    const RECT descriptionLabel{15, 4, 60, 10};  // above the field and the pane
    for (const bool withDescription : {false, true}) {
        SCOPED_TRACE(withDescription);
        if (withDescription) ShowDescription("說明");
        ShowWindow(window, SW_SHOWNORMAL);
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);

        HDC dc = GetDC(window);
        const COLORREF corner = GetPixel(dc, 5, 5);
        ReleaseDC(window, dc);
        ASSERT_NE(corner, CLR_INVALID) << "no pixels to read back";
        EXPECT_EQ(corner, GetSysColor(COLOR_BTNFACE));

        EXPECT_GT(CountPixels(window, {137, 347, 244, 363}, Bluish), 0);
        EXPECT_GT(CountPixels(window, {275, 347, 430, 363}, Bluish), 0);
        EXPECT_EQ(CountPixels(window, {15, 340, 130, 370}, Bluish), 0);
        EXPECT_EQ(CountPixels(window, descriptionLabel, Dark) > 0, withDescription);
    }
}
