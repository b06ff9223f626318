// Keys and the close request as they arrive from the system: through the
// thread's queue, addressed to whichever control has the focus, and taken
// off the queue by the drains that run while the window is idle.
#include <atomic>
#include <string>
#include <thread>

#include "base/message_pump.h"
#include "window_fixture.h"

namespace {

// A key as the system posts it to the window with the focus; the drain's
// translation makes the character message from it.
void PostKey(HWND target, UINT message, WPARAM key)
{
    const UINT scanCode = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    LPARAM lParam = 1 | (static_cast<LPARAM>(scanCode) << 16);
    if (message == WM_SYSKEYDOWN) lParam |= 1 << 29;  // Alt held
    PostMessageA(target, message, key, lParam);
}

void PressAlt(HWND focused, char letter)
{
    PostKey(focused, WM_SYSKEYDOWN, static_cast<WPARAM>(letter - 'a' + 'A'));
    DrainMessages();
}

void PressTab(bool shift)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostKey(GetFocus(), WM_KEYDOWN, VK_TAB);
    DrainMessages();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

class WindowKeysTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ShowWindow(window, SW_SHOWNORMAL);
        DrainMessages();
    }
};

}  // namespace

// A close request that arrives while an idle drain runs destroys the window;
// the quit message it posts must still be there for the main loop, which
// would otherwise wait for ever.
TEST_F(WindowKeysTest, CloseDuringAnIdleDrainLeavesTheQuitMessage)
{
    PostMessageA(window, WM_CLOSE, 0, 0);
    DrainMessages();
    EXPECT_FALSE(IsWindow(window));
    // Drained again, as the rest of start-up would: still there.
    DrainMessages();
    EXPECT_TRUE(TakeQuitMessage());

    SetUp();
    PostMessageA(window, WM_CLOSE, 0, 0);
    SetBusy(BusyState::Idle);  // drains through the caption change
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(TakeQuitMessage());
}

// Closed while the open-file dialog is up: the dialog goes with the window,
// and the quit message outlives the drain at the end of Browse.
TEST_F(WindowKeysTest, CloseWhileBrowsingLeavesTheQuitMessage)
{
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        for (int i = 0; i < 1000 && !closed; ++i) {
            for (HWND d = FindWindowExA(nullptr, nullptr, "#32770", nullptr); d != nullptr && !closed;
                 d = FindWindowExA(nullptr, d, "#32770", nullptr)) {
                if (GetWindow(d, GW_OWNER) != window || !IsWindowVisible(d)) continue;
                PostMessageA(window, WM_CLOSE, 0, 0);
                closed = true;
            }
            Sleep(10);
        }
    });
    BrowseAction();
    closer.join();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(TakeQuitMessage());
}

TEST_F(WindowKeysTest, MessageLoopEndsWithTheQuitCode)
{
    PostMessageA(window, WM_CLOSE, 0, 0);
    DrainMessages();
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_FALSE(TakeQuitMessage());
}

// Alt with a letter works wherever the focus is: the field, any button.
TEST_F(WindowKeysTest, AltShortcutsWorkFromEveryControl)
{
    struct Case {
        const char* name;
        HWND MainControls::*control;
    } cases[] = {
        {"field", &MainControls::TargetField},
        {"browse", &MainControls::Browse},
        {"apply", &MainControls::Apply},
        {"exit", &MainControls::Exit},
    };
    for (const Case& c : cases) {
        if (!IsWindow(window)) SetUp();
        SetField("C:\\App");
        SetBusy(BusyState::Idle);
        SetFocus(controls.*c.control);
        ASSERT_EQ(GetFocus(), controls.*c.control) << c.name;

        {
            // Alt+B opens the open-file dialog, answered here with Cancel.
            BoxAnswerer cancel(IDCANCEL);
            PressAlt(controls.*c.control, 'b');
            EXPECT_TRUE(cancel.Finish().has_value()) << c.name;
        }
        EXPECT_TRUE(IsWindow(window)) << c.name;

        SetFocus(controls.*c.control);
        PressAlt(controls.*c.control, 'e');
        EXPECT_FALSE(IsWindow(window)) << c.name;
        EXPECT_TRUE(TakeQuitMessage()) << c.name;
    }
}

// Alt+Space stays with the control: it is no shortcut of ours.
TEST_F(WindowKeysTest, AltWithOtherKeysFromAControlDoesNothing)
{
    SetFocus(controls.TargetField);
    BoxAnswerer anyDialog(IDCANCEL);
    PressAlt(controls.TargetField, 'x' /* no shortcut */);
    PostKey(controls.TargetField, WM_SYSKEYDOWN, VK_SPACE);
    DrainMessages();
    EXPECT_FALSE(anyDialog.Finish().has_value());
    EXPECT_TRUE(IsWindow(window));
}

// Tab and Shift+Tab go round the controls a person uses, skipping the ones
// that are hidden or disabled; the field's text is selected on arrival.
TEST_F(WindowKeysTest, TabMovesTheFocusRoundTheControls)
{
    SetField("C:\\App");
    SetBusy(BusyState::Idle);
    EnableWindow(controls.Browse, TRUE);
    SetFocus(controls.TargetField);

    const HWND forward[] = {controls.Browse, controls.Apply, controls.Exit, controls.TargetField};
    for (HWND expected : forward) {
        PressTab(false);
        EXPECT_EQ(GetFocus(), expected);
    }
    DWORD start = 1, end = 0;
    SendMessageA(controls.TargetField, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 6u);

    PressTab(true);
    EXPECT_EQ(GetFocus(), controls.Exit);

    // A disabled Browse and a hidden Apply are passed over.
    EnableWindow(controls.Browse, FALSE);
    ShowWindow(controls.Apply, SW_HIDE);
    SetFocus(controls.TargetField);
    PressTab(false);
    EXPECT_EQ(GetFocus(), controls.Exit);
    PressTab(false);
    EXPECT_EQ(GetFocus(), controls.TargetField);
    // No tab character went into the field.
    EXPECT_EQ(WindowText(controls.TargetField), "C:\\App");
}
