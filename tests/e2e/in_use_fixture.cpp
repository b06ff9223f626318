// The fixture of the end-to-end tests of a file in use; see in_use_fixture.h.
#include "tests/e2e/in_use_fixture.h"

#include <algorithm>

// Prepares and judges upgrades that meet a held file. A test makes a target and fills it with
// InstallOld, RunUntilQuestion holds b.dll and starts the applier, Restart ends both and simulates
// the restart, and ExpectUpgraded compares the files. The holder, process and window stay in
// members between those steps. Pending moves outlive a test, so they are cleared before and after
// each one.
std::string RestartText()
{
    return "\r部份準備要更新的檔案正在使用。因此無法完成新檔案取代舊檔案作業，並且在您重新開機之前是沒辦法完成。"
           "\r\r您現在要重新開機嗎 ?" +
           std::string(73, ' ');
}

// Only the patched and added files get a line here; the retired r0.txt and r1.txt have none. The
// padding spaces count, since the lines are compared whole.
Names CheckPassLog()
{
    const std::string done = ":" + std::string(11, ' ') + "完畢";
    return {"正在檢查此升級檔是否可以正確套用:" + std::string(9, ' '), "", "正準備更新檔案 \"a.dll\"" + done,
            "正準備更新檔案 \"b.dll\"" + done, "正準備更新檔案 \"c.txt\"" + done};
}

::testing::AssertionResult IsCheckPassThenWaiting(const Names& log)
{
    const Names checkPass = CheckPassLog();
    std::string rest;
    // The remaining lines are joined so that the message is found even when it is split over
    // several of them.
    for (size_t i = checkPass.size(); i < log.size(); ++i) rest += log[i];
    // The size is tested first because std::equal reads as many lines from log as checkPass has,
    // and would run past the end of a shorter log.
    if (log.size() <= checkPass.size() || !std::equal(checkPass.begin(), checkPass.end(), log.begin()) ||
        rest.find("升級將在下次開機時完成") == std::string::npos)
        return ::testing::AssertionFailure() << "the log is not the check pass's lines and the waiting line";
    return ::testing::AssertionSuccess();
}

ByteVector InUsePackage(bool retiredInSubFolder)
{
    ByteVector entries;
    AddRemoved(entries, "r0.txt");
    AddPatched(entries, PatchedChain("a.dll", {OldA, NewA}));
    AddPatched(entries, PatchedChain("b.dll", {OldB, NewB}));
    AddAdded(entries, "c.txt", AddedC);
    AddRemoved(entries, "r1.txt");
    // InstallOld does not write this file, so a test that asks for the entry has to put it in the
    // target itself.
    if (retiredInSubFolder) AddRemoved(entries, "old\\r2.txt");
    return UserFolderData("bak", entries);
}

std::string Quote(const std::string& path)
{
    return "\"" + path + "\"";
}

void InUseTest::SetUp()
{
    EndToEndTest::SetUp();
    // Moves left by another test would be carried out by ours.
    ClearPendingRenames();
    ClearWininit();
}

void InUseTest::TearDown()
{
    // The holder goes first: while it has b.dll open, the base class could not delete the test
    // folder.
    holder_.End();
    ClearPendingRenames();
    ClearWininit();
    EndToEndTest::TearDown();
}

std::string InUseTest::MakeTarget(const std::string& name)
{
    const std::string target = Folder() + name;
    RemoveTree(target);
    EXPECT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    return target;
}

void InUseTest::InstallOld(const std::string& target)
{
    PutFile(target + "\\r0.txt", RetiredR0);
    PutFile(target + "\\a.dll", OldA);
    PutFile(target + "\\b.dll", OldB);
    PutFile(target + "\\r1.txt", RetiredR1);
}

// The backup paths rely on the "bak" that InUsePackage names. c.txt has no backup to compare, as
// the old version lacks it.
void InUseTest::ExpectUpgraded(const std::string& target)
{
    EXPECT_EQ(ReadWholeFile(target + "\\a.dll"), NewA);
    EXPECT_EQ(ReadWholeFile(target + "\\b.dll"), NewB);
    EXPECT_EQ(ReadWholeFile(target + "\\c.txt"), AddedC);
    EXPECT_EQ(ReadWholeFile(target + "\\bak\\a.dll"), OldA);
    EXPECT_EQ(ReadWholeFile(target + "\\bak\\b.dll"), OldB);
    EXPECT_EQ(ReadWholeFile(target + "\\bak\\r0.txt"), RetiredR0);
    EXPECT_EQ(ReadWholeFile(target + "\\bak\\r1.txt"), RetiredR1);
}

HWND InUseTest::RunUntilQuestion(const std::string& commandLine, const std::string& target,
                                  const std::string& folder)
{
    // The file is held before the launch, so the applier cannot get to b.dll while it is still
    // free.
    if (!holder_.Hold(target + "\\b.dll")) {
        ADD_FAILURE() << "b.dll could not be held";
        return nullptr;
    }
    if (!driver::Launch(commandLine, folder.empty() ? Folder() : folder, process_)) {
        ADD_FAILURE() << "cannot start " << commandLine << " (error " << process_.LaunchError << ")";
        return nullptr;
    }
    // Kept in the member because Restart closes the run through this window.
    window_ = driver::WaitForMainWindow(process_.Id);
    EXPECT_NE(window_, nullptr);
    HWND box = driver::WaitForMessageBox(process_.Id, 30000);
    EXPECT_NE(box, nullptr) << "no restart question";
    return box;
}

void InUseTest::Restart()
{
    // A restart ends every program first; a move whose source is still
    // held would be lost.
    holder_.End();
    // Without a launched process there is no window to close and no exit code to check, only the
    // restart to simulate.
    if (process_.Handle != nullptr) {
        driver::RequestClose(window_);
        // The run left the rest to this restart.
        EXPECT_EQ(driver::WaitForExit(process_), 3010);
    }
    ASSERT_TRUE(SimulateRestart());
}

std::string InUseTest::ScratchOf(const std::string& target)
{
    for (const std::string& name : FolderEntries(target)) {
        // The first entry with this prefix is taken, in the order FolderEntries gives; the match
        // is case-sensitive.
        if (name.starts_with("PATCH")) return target + "\\" + name;
    }
    return {};
}
