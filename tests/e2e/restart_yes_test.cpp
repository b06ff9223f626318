// Answering Yes to the restart question: the applier asks the system to
// restart, the session's end ends the applier, and the restart carries out
// the moves. In a Wine prefix of its own: the restart ends every windowed
// program of the prefix.
#include "tests/e2e/in_use_fixture.h"

namespace {

using RestartYesTest = InUseTest;

TEST_F(RestartYesTest, YesRestartsTheSystemWhichCarriesOutTheMoves)
{
    const std::string target = MakeTarget("yes");
    InstallOld(target);
    const std::string app = MakeApplier("upgrade.exe", InUsePackage());

    HWND box = RunUntilQuestion(Quote(app) + " " + Quote(target), target);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(driver::ReadMessageBox(box).Caption, RestartCaption);
    EXPECT_EQ(PendingMoves().size(), 8u);
    // The restart ends every program before the moves; so must the holder.
    holder_.End();
    ASSERT_TRUE(driver::AnswerMessageBox(box, IDYES));

    // The session's end closes the applier; nothing here restarts.
    ASSERT_TRUE(WaitUntilEnded(process_, 60000));
    for (int i = 0; i < 300 && !PendingRenames().empty(); ++i) Sleep(100);
    EXPECT_TRUE(PendingRenames().empty());
    EXPECT_EQ(ReadWholeFile(target + "\\a.dll"), NewA);
    EXPECT_EQ(ReadWholeFile(target + "\\b.dll"), NewB);
    EXPECT_EQ(ReadWholeFile(target + "\\c.txt"), AddedC);
    EXPECT_EQ(ReadWholeFile(target + "\\bak\\b.dll"), OldB);
    EXPECT_EQ(ReadWholeFile(target + "\\bak\\r1.txt"), RetiredR1);
}

// /forcerestart in the silent mode: no question, the restart is asked for
// at once, and the exit code says so. (The simulated restart does not end
// the windowless holder first, as a real one would, so only that the moves
// were carried out is looked at, not their outcome.)
TEST_F(RestartYesTest, ForceRestartRestartsWithoutAsking)
{
    const std::string target = MakeTarget("forced");
    InstallOld(target);
    const std::string app = MakeApplier("upgrade.exe", InUsePackage());
    ASSERT_TRUE(holder_.Hold(target + "\\b.dll"));
    ASSERT_TRUE(driver::Launch(Quote(app) + " /S /forcerestart " + Quote(target), Folder(), process_));
    for (const DWORD start = GetTickCount(); WaitForSingleObject(process_.Handle, 20) == WAIT_TIMEOUT;) {
        EXPECT_EQ(driver::FindProcessWindow(process_.Id, "#32770", false), nullptr);
        ASSERT_LT(GetTickCount() - start, 60000u);
    }
    EXPECT_EQ(driver::WaitForExit(process_), 1641);
    for (int i = 0; i < 300 && !PendingRenames().empty(); ++i) Sleep(100);
    EXPECT_TRUE(PendingRenames().empty());
    holder_.End();
}

}  // namespace
