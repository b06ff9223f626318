// A file in use, seen from outside: the run stops, schedules the moves for
// the next start (old file to the backup folder first), asks for a restart;
// answered No, the window stays, asks again instead of running when Apply
// is pressed, and the next start carries the moves out.
#include <algorithm>

#include "tests/e2e/in_use_fixture.h"
#include "tests/tools/test_bytes.h"

namespace {

using DeferredTest = InUseTest;

TEST_F(DeferredTest, FileInUseIsScheduledAndReplacedAtTheNextStart)
{
    struct Case {
        const char* What;
        bool OlderBackups;  // backup copies of b.dll and r1.txt from an earlier upgrade
    } const cases[] = {{"no backup copies yet", false}, {"older backup copies present", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearPendingRenames();
        const std::string target = MakeTarget(c.OlderBackups ? "older" : "plain");
        InstallOld(target);
        ASSERT_TRUE(CreateDirectoryA((target + "\\old").c_str(), nullptr));
        PutFile(target + "\\old\\r2.txt", RetiredR2);
        if (c.OlderBackups) {
            ASSERT_TRUE(CreateDirectoryA((target + "\\bak").c_str(), nullptr));
            PutFile(target + "\\bak\\b.dll", "b.dll from an earlier upgrade");
            PutFile(target + "\\bak\\r1.txt", "r1.txt from an earlier upgrade");
        }
        const std::string app = MakeApplier("upgrade.exe", InUsePackage(true));

        HWND box = RunUntilQuestion(Quote(app) + " " + Quote(target), target);
        ASSERT_NE(box, nullptr);
        const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
        EXPECT_EQ(info.Caption, RestartCaption);
        EXPECT_EQ(info.Text, RestartText());
        EXPECT_EQ(info.Buttons, (std::vector<int>{IDYES, IDNO}));

        // Scheduled while the question is up, in walk order, each old file
        // into the backup folder before its new one takes the name; a file
        // new to the folder has only its own move; r0.txt, retired before
        // the file in use, is in the backup folder already. Behind the
        // moves, deletions (an empty destination): the folder that the last
        // move empties, then everything in the scratch folder, the folder
        // itself last.
        const std::string scratch = ScratchOf(target);
        ASSERT_FALSE(scratch.empty());
        const Names scheduled = PendingRenames();
        EXPECT_EQ(PendingMoves(), (Names{
                                      NtPath(target + "\\b.dll"),
                                      NtPath(target + "\\bak\\b.dll"),
                                      NtPath(scratch + "\\b.dll"),
                                      NtPath(target + "\\b.dll"),
                                      NtPath(scratch + "\\c.txt"),
                                      NtPath(target + "\\c.txt"),
                                      NtPath(target + "\\r1.txt"),
                                      NtPath(target + "\\bak\\r1.txt"),
                                      NtPath(target + "\\old\\r2.txt"),
                                      NtPath(target + "\\bak\\old\\r2.txt"),
                                  }));
        const Names deleted = PendingDeletions();
        ASSERT_FALSE(deleted.empty());
        EXPECT_EQ(deleted.front(), NtPath(target + "\\old"));
        EXPECT_EQ(deleted.back(), NtPath(scratch));
        for (const char* name : {"b.dll", "c.txt"}) {
            EXPECT_NE(std::find(deleted.begin(), deleted.end(), NtPath(scratch + "\\" + name)), deleted.end());
        }
        // Every deletion comes behind every move.
        EXPECT_EQ(scheduled.size(), PendingMoves().size() + 2 * deleted.size());
        EXPECT_EQ(scheduled[PendingMoves().size()], NtPath(target + "\\old"));
        // The names the moves go to are free; older copies wait in the
        // scratch folder until the restart.
        EXPECT_EQ(FolderEntries(target + "\\bak"), (Names{"a.dll", "old", "r0.txt"}));
        const Names staged = c.OlderBackups ? Names{"QRVMARK.TMP", "QRVOLD.TMP", "b.dll", "c.txt"}
                                            : Names{"QRVMARK.TMP", "b.dll", "c.txt"};
        EXPECT_EQ(FolderEntries(scratch), staged);
        if (c.OlderBackups) {
            EXPECT_EQ(ReadWholeFile(scratch + "\\QRVOLD.TMP\\b.dll"), "b.dll from an earlier upgrade");
            EXPECT_EQ(ReadWholeFile(scratch + "\\QRVOLD.TMP\\r1.txt"), "r1.txt from an earlier upgrade");
        }

        ASSERT_TRUE(driver::AnswerMessageBox(box, IDNO));
        ASSERT_TRUE(driver::WaitForIdle(window_));
        // Nothing printed for the result, nothing rolled back or cleaned
        // up: the entries before the file in use stay committed, the staged
        // files stay as the sources of the moves.
        EXPECT_TRUE(IsCheckPassThenWaiting(LogItems(window_)));
        EXPECT_EQ(ReadWholeFile(target + "\\a.dll"), NewA);
        EXPECT_EQ(ReadWholeFile(target + "\\bak\\a.dll"), OldA);
        EXPECT_EQ(ReadWholeFile(target + "\\b.dll"), OldB);
        EXPECT_EQ(FolderEntries(scratch), staged);

        // Apply, by button and by shortcut, runs nothing now: it asks the
        // restart question again, and answered No, the log, the moves and
        // their sources are as they were.
        for (const bool byShortcut : {false, true}) {
            if (byShortcut) {
                driver::SendAltKey(window_, 'a');
            } else {
                driver::Click(ButtonOf(window_, "套用(&A)"));
            }
            HWND again = driver::WaitForMessageBox(process_.Id);
            ASSERT_NE(again, nullptr) << byShortcut;
            const driver::MessageBoxInfo repeated = driver::ReadMessageBox(again);
            EXPECT_EQ(repeated.Caption, RestartCaption);
            EXPECT_EQ(repeated.Text, RestartText());
            ASSERT_TRUE(driver::AnswerMessageBox(again, IDNO));
            ASSERT_TRUE(driver::WaitForWindowGone(again));
        }
        ASSERT_TRUE(driver::WaitForIdle(window_));
        EXPECT_EQ(driver::FindProcessWindow(process_.Id, "#32770", true), nullptr);
        EXPECT_TRUE(IsCheckPassThenWaiting(LogItems(window_)));
        EXPECT_EQ(PendingRenames(), scheduled);
        EXPECT_EQ(FolderEntries(scratch), staged);

        // The restart moves the files, empties and removes the retired
        // file's folder, and removes the scratch folder with the older
        // copies that the backup folder no longer needs.
        Restart();
        EXPECT_TRUE(PendingRenames().empty());
        ExpectUpgraded(target);
        EXPECT_EQ(ReadWholeFile(target + "\\bak\\old\\r2.txt"), RetiredR2);
        EXPECT_EQ(FolderEntries(target + "\\bak"), (Names{"a.dll", "b.dll", "old", "r0.txt", "r1.txt"}));
        EXPECT_EQ(FolderEntries(target), (Names{"a.dll", "b.dll", "bak", "c.txt"}));
    }
}

// Upgrade A (v1 to v2) leaves b.dll to the next start; upgrade B (v2 to v3)
// run before the restart would see files about to change and have its moves
// undone by A's: it asks for the restart first, changes nothing and
// schedules nothing (nor does A run again). The restart completes A, and B
// then upgrades the folder to its version.
TEST_F(DeferredTest, RunBeforeTheRestartWaitsForIt)
{
    const std::string target = MakeTarget("twice");
    InstallOld(target);
    const std::string first = MakeApplier("upgrade.exe", InUsePackage());
    constexpr char ThirdA[] = "a.dll as the next upgrade makes it, version three";
    constexpr char ThirdB[] = "b.dll as the next upgrade makes it, version three";
    const std::string second = [&] {
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {NewA, ThirdA}));
        AddPatched(entries, PatchedChain("b.dll", {NewB, ThirdB}));
        return MakeApplier("next.exe", UserFolderData("bak", entries));
    }();

    HWND box = RunUntilQuestion(Quote(first) + " " + Quote(target), target);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(driver::AnswerMessageBox(box, IDNO));
    ASSERT_TRUE(driver::WaitForIdle(window_));
    holder_.End();
    driver::RequestClose(window_);
    EXPECT_EQ(driver::WaitForExit(process_), 3010);
    const std::vector<std::string> scheduled = PendingRenames();
    ASSERT_FALSE(scheduled.empty());

    // Starts app on the folder, waits for its run to end and closes it: the
    // log's lines, joined; empty when the window did not come. The exit code
    // must be exitCode.
    const auto logOfRun = [&](const std::string& app, int exitCode) {
        std::string log;
        if (!driver::Launch(Quote(app) + " " + Quote(target), Folder(), process_)) return log;
        window_ = driver::WaitForMainWindow(process_.Id);
        if (window_ == nullptr || !driver::WaitForIdle(window_)) return log;
        for (const std::string& item : LogItems(window_)) log += item + "\n";
        driver::RequestClose(window_);
        EXPECT_EQ(driver::WaitForExit(process_), exitCode);
        return log;
    };

    for (const std::string& app : {second, first}) {
        SCOPED_TRACE(app);
        // Busy with the folder until the restart: try again after it.
        const std::string log = logOfRun(app, 1618);
        EXPECT_NE(log.find("請先重新開機"), std::string::npos) << driver::Utf8FromBig5(log);
        EXPECT_EQ(PendingRenames(), scheduled);
        EXPECT_EQ(ReadWholeFile(target + "\\a.dll"), NewA);
        EXPECT_EQ(ReadWholeFile(target + "\\b.dll"), OldB);
    }

    Restart();
    ExpectUpgraded(target);
    const std::string log = logOfRun(second, 0);
    EXPECT_NE(log.find("已順利套用升級檔"), std::string::npos) << driver::Utf8FromBig5(log);
    EXPECT_EQ(ReadWholeFile(target + "\\a.dll"), ThirdA);
    EXPECT_EQ(ReadWholeFile(target + "\\b.dll"), ThirdB);
    EXPECT_EQ(ReadWholeFile(target + "\\bak\\b.dll"), NewB);
    EXPECT_TRUE(PendingRenames().empty());
}

// Another program's moves for the next start, its list written without the
// closing empty string (which the system reads as it is), a delete last:
// ours join them as pairs, and the restart carries out both programs'
// moves, its delete too.
TEST_F(DeferredTest, OtherProgramsUnclosedListKeepsItsPairs)
{
    ClearPendingRenames();
    const std::string target = MakeTarget("unclosed");
    InstallOld(target);
    PutFile(Folder() + "other-from.txt", "moved by another program");
    PutFile(Folder() + "other-gone.txt", "deleted by another program");
    std::wstring others;
    for (const std::string& text : {NtPath(Folder() + "other-from.txt"), NtPath(Folder() + "other-to.txt"),
                                    NtPath(Folder() + "other-gone.txt"), std::string()}) {
        others.append(text.begin(), text.end()) += L'\0';  // the test folder's path is ASCII
    }
    ASSERT_TRUE(SetPendingRenameUnits(others));
    const std::string app = MakeApplier("upgrade.exe", InUsePackage());
    ASSERT_TRUE(holder_.Hold(target + "\\b.dll"));
    ASSERT_TRUE(driver::Launch(Quote(app) + " /S " + Quote(target), Folder(), process_));
    EXPECT_EQ(driver::WaitForExit(process_), 3010);
    const std::wstring scheduled = PendingRenameUnits();
    EXPECT_TRUE(scheduled.starts_with(others));
    EXPECT_TRUE(scheduled.ends_with(std::wstring(L"\0\0", 2)));

    holder_.End();
    ASSERT_TRUE(SimulateRestart());
    EXPECT_TRUE(PendingRenames().empty());
    ExpectUpgraded(target);
    EXPECT_EQ(ReadWholeFile(Folder() + "other-to.txt"), "moved by another program");
    for (const char* gone : {"other-from.txt", "other-gone.txt"}) {
        EXPECT_EQ(GetFileAttributesA((Folder() + gone).c_str()), INVALID_FILE_ATTRIBUTES) << gone;
    }
}

// Nobody to ask: in the silent mode, and with /norestart in the window, the
// file in use is left to the next start without a question, no restart is
// made, and the exit code says that one is needed.
TEST_F(DeferredTest, UnattendedRunLeavesTheRestToTheNextStartWith3010)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        ClearPendingRenames();
        const std::string target = MakeTarget(silent ? "silent" : "norestart");
        InstallOld(target);
        const std::string app = MakeApplier("upgrade.exe", InUsePackage());
        const std::string log = Folder() + (silent ? "silent.log" : "norestart.log");
        ASSERT_TRUE(holder_.Hold(target + "\\b.dll"));
        const std::string switches = silent ? " /S" : " /norestart";
        ASSERT_TRUE(driver::Launch(Quote(app) + switches + " /log=" + Quote(log) + " " + Quote(target), Folder(), process_));
        if (!silent) {
            window_ = driver::WaitForMainWindow(process_.Id);
            ASSERT_NE(window_, nullptr);
            ASSERT_TRUE(driver::WaitForIdle(window_, 30000));
            EXPECT_EQ(driver::FindProcessWindow(process_.Id, "#32770", false), nullptr);
            EXPECT_TRUE(IsCheckPassThenWaiting(LogItems(window_)));
            driver::RequestClose(window_);
        }
        for (const DWORD start = GetTickCount(); WaitForSingleObject(process_.Handle, 20) == WAIT_TIMEOUT;) {
            EXPECT_EQ(driver::FindProcessWindow(process_.Id, "#32770", false), nullptr);
            if (silent) {
                EXPECT_EQ(driver::FindProcessWindow(process_.Id, "Vexlund GUI", false), nullptr);
            }
            ASSERT_LT(GetTickCount() - start, 30000u);
        }
        EXPECT_EQ(driver::WaitForExit(process_), 3010);
        EXPECT_FALSE(PendingRenames().empty());
        EXPECT_EQ(ReadWholeFile(target + "\\b.dll"), OldB);
        const std::string text = ReadWholeFile(log);
        for (const char8_t* line : {u8"升級將在下次開機時完成", u8"\"b.dll\"", u8"結束代碼: 3010"}) {
            EXPECT_NE(text.find(U8(line)), std::string::npos);
        }
        holder_.End();
        ASSERT_TRUE(SimulateRestart());
        ExpectUpgraded(target);
    }
}

}  // namespace
