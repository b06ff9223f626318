// The offer after a run that left moves for the next start: asked in the
// window mode, decided by the switches otherwise, and the line that says
// what waits when no restart comes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/catalogue.h"
#include "tests/ui/window_fixture.h"
#include "ui/restart_offer.h"

namespace {

class RestartOfferTest : public MainWindowTest {
protected:
    void TearDown() override
    {
        Session.Silent = false;
        Session.Restart = RestartPolicy::Ask;
        MainWindowTest::TearDown();
    }
    std::vector<std::string> ListItems() const
    {
        std::vector<std::string> items;
        const auto count = SendMessageA(controls.OutputList, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[1024] = {};
            SendMessageA(controls.OutputList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            items.emplace_back(text);
        }
        return items;
    }
    std::string ListText() const
    {
        std::string all;
        for (const std::string& item : ListItems()) all += item;  // a wrapped line keeps its blank
        return all;
    }
};

TEST_F(RestartOfferTest, AskedQuestionAnsweredNoSaysWhatWaits)
{
    BoxAnswerer no(IDNO);
    EXPECT_EQ(OfferRestart({"app.exe"}), ResultCode::RestartNotDone);
    const std::optional<SeenBox> seen = no.Finish();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->Caption, "需要重新開機以便套用升級" + std::string(12, ' '));
    EXPECT_EQ(seen->Text, MessageText(9));
    EXPECT_TRUE(seen->HasYes);
    EXPECT_TRUE(seen->HasNo);
    EXPECT_NE(ListText().find("升級將在下次開機時完成，請重新開機。 等候更換的檔案: \"app.exe\""), std::string::npos) << ListText();
}

// Nobody at the screen, or told not to: no box ever, and the line names a
// few files and counts the rest.
TEST_F(RestartOfferTest, SilentAndNoRestartNeverAsk)
{
    const std::vector<std::string> names = {"a.dll", "b.dll", "c.dll", "d.dll", "e.dll", "f.dll", "g.dll"};
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        Session.Silent = silent;
        Session.Restart = silent ? RestartPolicy::Ask : RestartPolicy::Never;
        SendMessageA(controls.OutputList, LB_RESETCONTENT, 0, 0);
        BoxAnswerer any(IDYES);
        EXPECT_EQ(OfferRestart(names), ResultCode::RestartNotDone);
        EXPECT_FALSE(any.Finish().has_value());
        const std::string text = ListText();
        EXPECT_NE(text.find("\"a.dll\", \"b.dll\", \"c.dll\", \"d.dll\", \"e.dll\" 以及其他 2 個檔案"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("f.dll"), std::string::npos);
    }
}

}  // namespace
