// Two copies of the applier on one folder of many files, as when it is
// started twice or Apply is pressed in two windows: the second must not take
// the first's journal and staged files for an interrupted run's, nor upgrade
// beside it. It says that the folder is being upgraded, ends with 1618 and
// changes nothing; the first ends the upgrade as if it were alone.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "tests/tools/test_bytes.h"
#include "tests/e2e/upgrade_fixture.h"

namespace {

constexpr int FileCount = 300;
constexpr DWORD RunTimeoutMs = 120000;

std::string NameOf(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s\\file%03d.dll", i % 2 == 0 ? "bin" : "lib", i);
    return name;
}

std::string OldOf(int i) { return SampleContent(static_cast<uint32_t>(i), 6000 + 7 * static_cast<size_t>(i)); }

// The old version with a stretch in the middle changed and a tail added.
std::string NewOf(int i)
{
    std::string content = OldOf(i);
    const std::string changed = SampleContent(static_cast<uint32_t>(i) + 10000, 64);
    content.replace(content.size() / 2, changed.size(), changed);
    return content + SampleContent(static_cast<uint32_t>(i) + 20000, 100);
}

class TwoAppliers : public UpgradeTest {
protected:
    void SetUp() override
    {
        UpgradeTest::SetUp();
        ByteVector entries;
        for (int i = 0; i < FileCount; ++i) AddPatched(entries, PatchedChain(NameOf(i), {OldOf(i), NewOf(i)}));
        applier_ = MakeApplier("upgrade.exe", UserFolderData("BACKUP", entries));
        for (int i = 0; i < FileCount; ++i) Install(NameOf(i), OldOf(i));
    }

    void TearDown() override
    {
        for (driver::Process& other : others_) driver::Kill(other);
        UpgradeTest::TearDown();
    }

    // Starts the applier with switches on the folder; a second process, ended
    // with the test.
    driver::Process& StartSilent(const std::string& switches, const std::string& log)
    {
        driver::Process& process = others_.emplace_back();
        const std::string line = "\"" + applier_ + "\" " + switches + " /log=\"" + log + "\" \"" + App() + "\"";
        EXPECT_TRUE(driver::Launch(line, Folder(), process)) << line;
        return process;
    }

    // The log file's text, without its byte-order mark.
    static std::string LogText(const std::string& path)
    {
        const std::string bytes = ReadWholeFile(path);
        return bytes.size() < 3 ? std::string() : bytes.substr(3);
    }

    // The folder is the new version, with the old one in BACKUP, and nothing
    // of a run is left.
    void ExpectUpgraded() const
    {
        for (int i = 0; i < FileCount; ++i) {
            ASSERT_EQ(Content(NameOf(i)), NewOf(i)) << NameOf(i);
            ASSERT_EQ(Content("BACKUP\\" + NameOf(i)), OldOf(i)) << NameOf(i);
        }
        EXPECT_EQ(Entries(), (Lines{"BACKUP", "bin", "lib"}));
    }

    std::string applier_;
    std::vector<driver::Process> others_;
};

// The first run is held in its check pass by the close question (which
// waits inside the run); every other run meanwhile, a check-only one too,
// stops at once.
TEST_F(TwoAppliers, SecondRunStopsWhileTheFirstIsUnderWay)
{
    others_.reserve(2);
    Start("\"" + applier_ + "\" \"" + App() + "\"");
    HWND window = driver::WaitForMainWindow(process_.Id);
    ASSERT_NE(window, nullptr);
    const std::string journal = Installed("PATCH0.TMP\\QRVJRNL.TMP");
    for (const DWORD start = GetTickCount(); GetFileAttributesA(journal.c_str()) == INVALID_FILE_ATTRIBUTES;) {
        ASSERT_LT(GetTickCount() - start, RunTimeoutMs) << "the first run did not begin";
        Sleep(2);
    }
    driver::RequestClose(window);
    HWND question = driver::WaitForMessageBox(process_.Id, 20000);
    ASSERT_NE(question, nullptr) << "the first run ended before its close request came";
    const std::vector<std::string> during = Tree();

    for (const char* switches : {"/S", "/S /check"}) {
        SCOPED_TRACE(switches);
        const std::string log = Folder() + (switches[3] == '\0' ? "second.log" : "check.log");
        driver::Process& second = StartSilent(switches, log);
        EXPECT_EQ(driver::WaitForExit(second, RunTimeoutMs), 1618);
        const std::string text = LogText(log);
        EXPECT_NE(text.find(U8(u8"另一個升級程式正在更新此資料夾")), std::string::npos) << text;
        EXPECT_NE(text.find(U8(u8"結束代碼: 1618")), std::string::npos);
        EXPECT_EQ(text.find(U8(u8"注意!!")), std::string::npos) << text;
        EXPECT_EQ(Tree(), during);
    }

    // Not stopped: the first run goes on as if alone.
    ASSERT_TRUE(driver::AnswerMessageBox(question, IDNO));
    ASSERT_TRUE(driver::WaitForIdle(window, RunTimeoutMs));
    const Lines lines = LogLines(window);
    EXPECT_NE(std::find(lines.begin(), lines.end(), logline::Applied), lines.end());
    for (const std::string& line : lines) EXPECT_EQ(line.find("錯誤"), std::string::npos) << driver::Utf8FromBig5(line);
    CloseWindow(window, 0);
    ExpectUpgraded();
}

// Started together, the two race for the folder: one upgrades, and the other
// either stops (1618) or, coming after, finds the folder new already.
TEST_F(TwoAppliers, StartedTogetherOneUpgradesAndTheOtherChangesNothing)
{
    others_.reserve(2);
    const std::string logs[] = {Folder() + "one.log", Folder() + "two.log"};
    driver::Process& one = StartSilent("/S", logs[0]);
    driver::Process& two = StartSilent("/S", logs[1]);
    const int exits[] = {driver::WaitForExit(one, RunTimeoutMs), driver::WaitForExit(two, RunTimeoutMs)};
    ExpectUpgraded();
    EXPECT_TRUE(std::min(exits[0], exits[1]) == 0 && (std::max(exits[0], exits[1]) == 0 || std::max(exits[0], exits[1]) == 1618))
        << exits[0] << " " << exits[1];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string text = LogText(logs[i]);
        EXPECT_EQ(text.find(U8(u8"注意!!")), std::string::npos) << text;
        if (exits[i] == 1618) {
            EXPECT_NE(text.find(U8(u8"另一個升級程式正在更新此資料夾")), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find(U8(u8"錯誤")), std::string::npos) << text;
        }
    }
}

}  // namespace
