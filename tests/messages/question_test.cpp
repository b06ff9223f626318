// The question box: owned by the main window, shows the message's text and
// the caption, carries the question icon, and means yes only for Yes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "messages/catalogue.h"
#include "messages/question.h"
#include "test_window.h"
#include "tests/tools/window_text_win32.h"
#include "ui/main_window.h"

namespace {

// What the answering timer saw of the box, and which button it pressed.
struct SeenBox {
    bool Found = false;
    HWND Owner = nullptr;
    std::string Caption;
    std::string Text;
    bool QuestionIcon = false;
};
SeenBox Seen;
int AnswerId = 0;

BOOL CALLBACK FindMessageBox(HWND window, LPARAM found)
{
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "#32770") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Runs inside the box's own modal loop, on this thread.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, reinterpret_cast<LPARAM>(&box));
    if (!box)
        return;
    KillTimer(nullptr, timer);
    Seen.Found = true;
    Seen.Owner = GetWindow(box, GW_OWNER);
    Seen.Caption = WindowText(box);
    Seen.Text = WindowText(GetDlgItem(box, 0xFFFF));
    // The icon's control id: 20 on Windows, stc1 (1088) under Wine.
    HWND icon = GetDlgItem(box, 20);
    if (!icon)
        icon = GetDlgItem(box, 1088);
    const auto shown = reinterpret_cast<HICON>(SendMessageA(icon, STM_GETICON, 0, 0));
    Seen.QuestionIcon = shown != nullptr && shown == LoadIconA(nullptr, IDI_QUESTION);
    PostMessageA(GetDlgItem(box, AnswerId), BM_CLICK, 0, 0);
}

class QuestionBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner_ = test_window::CreateHost();
        ASSERT_NE(owner_, nullptr);
        savedMain_ = MainWindowHandle();
        SetMainWindowHandle(owner_);
    }
    void TearDown() override
    {
        SetMainWindowHandle(savedMain_);
        if (owner_)
            DestroyWindow(owner_);
    }

    // Asks, answering the box with the given button once it is up.
    bool AskAndAnswer(int number, const char* caption, unsigned buttons, int answer)
    {
        Seen = {};
        AnswerId = answer;
        SetTimer(nullptr, 0, 20, AnswerBox);
        return AskQuestion(number, caption, buttons);
    }

    HWND owner_ = nullptr;
    HWND savedMain_ = nullptr;
};

TEST_F(QuestionBox, TrueOnlyForYes)
{
    struct Case {
        const char* name;
        unsigned buttons;
        int answer;
        bool expected;
    };
    const Case cases[] = {
        {"yes", MB_YESNO, IDYES, true},
        {"no", MB_YESNO, IDNO, false},
        {"ok", MB_OKCANCEL, IDOK, false},
        {"cancel", MB_YESNOCANCEL, IDCANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AskAndAnswer(9, "caption", c.buttons, c.answer), c.expected);
        EXPECT_TRUE(Seen.Found);
    }
}

TEST_F(QuestionBox, ShowsTheMessageOverTheMainWindow)
{
    const std::string caption = "需要重新開機以便套用升級" + std::string(12, ' ');
    EXPECT_TRUE(AskAndAnswer(9, caption.c_str(), MB_YESNO, IDYES));
    ASSERT_TRUE(Seen.Found);
    EXPECT_EQ(Seen.Owner, owner_);
    EXPECT_EQ(Seen.Caption, caption);
    EXPECT_EQ(Seen.Text, MessageText(9));
    EXPECT_TRUE(Seen.QuestionIcon);
}

}  // namespace
