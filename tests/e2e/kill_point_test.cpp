// Crash safety of the real applier: a run of a package with patched, added
// and removed files in sub-folders, older backup copies and a registry block
// is ended by the fault seam at every step that changes something, one step
// further each time; the package is then started again, and the folder, its
// backup folder and the registry must equal, byte for byte, what a run that
// was never interrupted leaves. The same walk covers the rollback of a run
// whose registry pass failed, a registry block that fails at every start,
// and a run that leaves files to the next start; another walk makes each
// step fail in turn. Moves for the next start are scheduled in the test's
// prefix, so its tests run one at a time.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>

#include "tests/e2e/deferred_support.h"
#include "tests/e2e/upgrade_fixture.h"
#include "tests/tools/pending_moves.h"

namespace {

using Snapshot = std::map<std::string, std::string>;  // relative path -> content; folders end in "\"

constexpr uint32_t CurrentUser = 0x80000001;  // HKEY_CURRENT_USER as a package stores it
constexpr char Applied[] = "已順利套用升級檔!";
constexpr char RestartFirst[] = "請先重新開機";
constexpr int FaultStopExitCode = 86;  // the seam's exit code
constexpr int PatchedCount = 9;

class KillPoint : public UpgradeTest {
protected:
    void SetUp() override
    {
        UpgradeTest::SetUp();
        key_ = std::string("Software\\QrvKill\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
        SetEnvironmentVariableA("QRV_FAULT_STOP_AT", nullptr);
        SetEnvironmentVariableA("QRV_FAULT_FAIL_AT", nullptr);
        UpgradeTest::TearDown();
    }

    // The old version: patched files at the top and in sub-folders (one
    // along a chain, so that intermediate files are made), files to retire
    // that leave a folder empty, older backup copies, the registry value
    // that the block checks and one that it sets.
    void InstallOldVersion()
    {
        ClearInstalled();
        for (int i = 0; i < PatchedCount; ++i) Install(PatchedName(i), OldContent(i));
        Install("keep.txt", "not in the package");
        for (int i = 0; i < 3; ++i) Install("lang\\de\\r" + std::to_string(i) + ".txt", "retired " + std::to_string(i));
        Install("BACKUP\\p0.dll", "an older backup copy of p0");
        Install("BACKUP\\sub\\p3.dll", "an older backup copy of p3");
        RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\Target").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The block sets this one again; its other value is not there yet.
        ASSERT_EQ(RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("1.0"), 4), ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\app"), 7),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "Gate", 0, REG_SZ, reinterpret_cast<const BYTE*>("open"), 5), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static std::string PatchedName(int i)
    {
        return (i < 3 ? "" : "sub\\") + std::string("p") + std::to_string(i) + ".dll";
    }
    static std::string OldContent(int i) { return SampleContent(100 + i, 1500 + 100 * i); }
    static std::string NewContent(int i)
    {
        const std::string old = OldContent(i);
        return old.substr(0, 700) + "changed in the new version " + std::to_string(i) + old.substr(900);
    }

    // With failingBlock, a second block whose header checks the value
    // "Gate", which the first block empties: the check pass finds both in
    // order, and the registry pass fails at every start.
    std::string Package(bool failingBlock = false)
    {
        ByteVector entries;
        const std::string first = OldContent(0).substr(300);
        AddPatched(entries, PatchedChain(PatchedName(0), {first, OldContent(0), OldContent(0) + "mid", NewContent(0)},
                                         DosTime(2024, 1, 2, 3, 4, 6)));
        for (int i = 1; i < PatchedCount; ++i) {
            AddPatched(entries, PatchedChain(PatchedName(i), {OldContent(i), NewContent(i)}, DosTime(2024, 1, 2, 3, 4, 8)));
        }
        AddAdded(entries, "added.txt", "added at the top", DosTime(2024, 2, 3, 4, 5, 6));
        AddAdded(entries, "data\\one.bin", SampleContent(7, 900), DosTime(2024, 2, 3, 4, 5, 8));
        AddAdded(entries, "data\\deep\\two.bin", SampleContent(8, 400), DosTime(2024, 2, 3, 4, 5, 10));
        for (int i = 0; i < 3; ++i) AddRemoved(entries, "lang\\de\\r" + std::to_string(i) + ".txt");
        ByteVector body;
        EXPECT_TRUE(WriteRegistryHeader(body, {.RootKey = CurrentUser, .SubKey = key_, .ValueName = "InstallPath"}));
        EXPECT_TRUE(WriteOpenKeyCommand(body, CurrentUser, key_ + "\\Target"));
        EXPECT_TRUE(WriteSetValueCommand(body, "Version", REG_SZ, Bytes(std::string_view("2.0", 4))));
        EXPECT_TRUE(WriteSetValueCommand(body, "Build", REG_DWORD, ByteVector{0x34, 0x12, 0, 0}));
        if (failingBlock) {
            EXPECT_TRUE(WriteOpenKeyCommand(body, CurrentUser, key_));
            EXPECT_TRUE(WriteSetValueCommand(body, "Gate", REG_SZ, Bytes(std::string_view("", 1))));
        }
        WriteRegistryEnd(body);
        EXPECT_TRUE(WriteRegistryBlock(entries, body));
        if (failingBlock) {
            ByteVector second;
            EXPECT_TRUE(WriteRegistryHeader(second, {.RootKey = CurrentUser, .SubKey = key_, .ValueName = "Gate"}));
            WriteRegistryEnd(second);
            EXPECT_TRUE(WriteRegistryBlock(entries, second));
        }
        return MakeApplier(failingBlock ? "failing.exe" : "upgrade.exe", UserFolderData("BACKUP", entries));
    }

    // Every file (content and last-write time) and folder under the
    // installed folder, and the values of the block's key.
    Snapshot Take() const
    {
        Snapshot snapshot;
        AddFolder(snapshot, "");
        for (const auto& [key, name] : {std::pair{key_ + "\\Target", "Version"}, std::pair{key_ + "\\Target", "Build"},
                                        std::pair{key_, "Gate"}}) {
            char data[64] = {};
            DWORD size = sizeof data;
            DWORD type = 0;
            if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, data, &size) == ERROR_SUCCESS) {
                snapshot[std::string("registry:") + name] = std::to_string(type) + ":" + std::string(data, size);
            }
        }
        return snapshot;
    }
    // The same without the files' times: a file that the restart moves
    // into place keeps the time it was staged with.
    static Snapshot ContentsOf(Snapshot snapshot)
    {
        for (auto& [path, content] : snapshot) {
            const size_t at = content.rfind(" @");
            if (!path.starts_with("registry:") && at != std::string::npos) content.resize(at);
        }
        return snapshot;
    }
    void AddFolder(Snapshot& snapshot, const std::string& folder) const
    {
        for (const std::string& name : Entries(folder)) {
            const std::string path = folder.empty() ? name : folder + "\\" + name;
            if (GetFileAttributesA(Installed(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
                snapshot[path + "\\"] = "";
                AddFolder(snapshot, path);
            } else {
                snapshot[path] = Content(path) + " @" + std::to_string(TimeOf(path));
            }
        }
    }

    // How a run of the applier ended.
    struct Outcome {
        bool Stopped = false;  // ended by the seam
        bool Asked = false;    // the restart question came; it was answered No
        Lines Log;             // the window's lines, when it was not stopped
        int Exit = -1;         // the exit code, when it was not stopped
        bool Applied() const
        {
            return std::any_of(Log.begin(), Log.end(),
                               [](const std::string& line) { return line.find(::Applied) != std::string::npos; });
        }
        bool WantsRestart() const
        {
            return Asked || std::any_of(Log.begin(), Log.end(), [](const std::string& line) {
                       return line.find(RestartFirst) != std::string::npos;
                   });
        }
    };

    // Runs the applier with the seam set as given (0: not set), answers the
    // restart question No, and closes the window once the run is over.
    Outcome Run(const std::string& applier, int stopAt, int failAt)
    {
        Outcome outcome;
        if (stopAt != 0) SetEnvironmentVariableA("QRV_FAULT_STOP_AT", std::to_string(stopAt).c_str());
        if (failAt != 0) SetEnvironmentVariableA("QRV_FAULT_FAIL_AT", std::to_string(failAt).c_str());
        const bool launched = driver::Launch("\"" + applier + "\" \"" + App() + "\"", Folder(), process_);
        SetEnvironmentVariableA("QRV_FAULT_STOP_AT", nullptr);
        SetEnvironmentVariableA("QRV_FAULT_FAIL_AT", nullptr);
        if (!launched) {
            ADD_FAILURE() << "cannot start the applier (error " << process_.LaunchError << ")";
            return outcome;
        }
        const DWORD start = GetTickCount();
        for (;;) {
            if (WaitForSingleObject(process_.Handle, 20) == WAIT_OBJECT_0) {
                EXPECT_EQ(driver::WaitForExit(process_), FaultStopExitCode);
                outcome.Stopped = true;
                return outcome;
            }
            if (const HWND box = driver::FindProcessWindow(process_.Id, "#32770", true)) {
                outcome.Asked = true;
                EXPECT_TRUE(driver::AnswerMessageBox(box, IDNO));
                continue;
            }
            // Over: the window is idle after a run (its list holds lines).
            const HWND window = driver::FindProcessWindow(process_.Id, "Vexlund GUI", true);
            const std::vector<driver::Control> controls =
                window ? driver::ReadControls(window) : std::vector<driver::Control>{};
            if (controls.size() > OutputList && !OtherProcessListBoxItems(controls[OutputList].Handle).empty()) {
                HWND exitButton = GetWindow(window, GW_CHILD);
                if (exitButton && IsWindowEnabled(exitButton)) {
                    outcome.Log = LogLines(window);
                    outcome.Exit = CloseWindowExit(window);
                    // Success is told only where the window told it, a
                    // restart still to come as such.
                    EXPECT_EQ(outcome.Exit == 0, outcome.Applied()) << outcome.Exit;
                    if (outcome.Asked) {
                        EXPECT_EQ(outcome.Exit, 3010);
                    }
                    return outcome;
                }
            }
            if (GetTickCount() - start > 60000) {
                ADD_FAILURE() << "the run neither ended nor finished";
                driver::Kill(process_);
                return outcome;
            }
        }
    }

    // Runs the applier with the seam set to stop at step n (and to make step
    // failAt fail, when given). True when the seam ended it; false when the
    // run got to its end first (its window is then closed).
    bool RunStoppedAt(const std::string& applier, int n, int failAt = 0) { return Run(applier, n, failAt).Stopped; }

    // The smallest step n below NoStep at which a run of the old version
    // stopped there shows what found looks for (found holds from some step
    // on, and for every later one); NoStep when no step does.
    static constexpr int NoStep = 1000;  // past the end of any run here
    int FirstStopWhere(const std::string& applier, const std::function<bool(const Outcome&)>& found)
    {
        int low = 1;
        int high = NoStep;
        while (low < high) {
            const int middle = (low + high) / 2;
            InstallOldVersion();
            if (found(Run(applier, middle, 0))) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }

    // Starts the package (and restarts the system when a run asks for it)
    // until a run neither asks for a restart nor finds one wanted: what a
    // user does after an interruption.
    Outcome Settle(const std::string& applier)
    {
        Outcome last;
        for (int attempt = 0; attempt < 3; ++attempt) {
            last = Run(applier, 0, 0);
            if (!last.WantsRestart()) return last;
            EXPECT_TRUE(SimulateRestart());
            if (last.Asked) return last;  // the restart completes what the run scheduled
        }
        ADD_FAILURE() << "still asking for a restart";
        return last;
    }

    // Starts the package without the seam; true when it reported success.
    bool Applies(const std::string& applier)
    {
        const HWND window = StartUpgrade(applier, App());
        if (!window) return false;
        const Lines log = LogLines(window);
        const bool applied = std::any_of(log.begin(), log.end(),
                                         [](const std::string& line) { return line.find(Applied) != std::string::npos; });
        EXPECT_EQ(CloseWindowExit(window) == 0, applied);
        return applied;
    }

    // The failures that make the test pass over a difference: each path
    // missing, different or left over.
    static void ExpectSame(const Snapshot& after, const Snapshot& wanted)
    {
        for (const auto& [path, content] : wanted) {
            const auto found = after.find(path);
            if (found == after.end()) {
                ADD_FAILURE() << "missing: " << path;
            } else if (found->second != content) {
                ADD_FAILURE() << "differs: " << path;
            }
        }
        for (const auto& [path, content] : after) {
            if (!wanted.count(path)) ADD_FAILURE() << "left over: " << path;
        }
    }

    std::string key_;
};

}  // namespace

TEST_F(KillPoint, EveryInterruptedRunIsFinishedByTheNextStart)
{
    const std::string applier = Package();
    // What a run that nobody interrupts leaves.
    InstallOldVersion();
    const HWND window = StartUpgrade(applier, App());
    ASSERT_TRUE(window);
    ASSERT_EQ(LogLines(window).back().find(Applied) != std::string::npos, true);
    CloseWindow(window);
    const Snapshot expected = Take();
    ASSERT_EQ(expected.count("lang\\"), 0u);  // emptied by retiring
    ASSERT_EQ(expected.at("BACKUP\\p0.dll").substr(0, OldContent(0).size()), OldContent(0));
    // A run stopped after its last step had completed the upgrade: starting
    // the package again is then a second application, which adds the added
    // files again and keeps the first copies in the backup folder.
    const HWND second = StartUpgrade(applier, App());
    ASSERT_TRUE(second);
    CloseWindow(second);
    const Snapshot twice = Take();

    int points = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("stopped at step " + std::to_string(n));
        InstallOldVersion();
        if (!RunStoppedAt(applier, n)) break;
        ++points;
        // Complete, but for a scratch folder that holds nothing but its mark:
        // its journal was gone, so the next start is a second application.
        // With the journal still there, the next start only finishes the run.
        Snapshot stopped = Take();
        const auto emptied = [&stopped](const std::string& folder) {
            return folder.starts_with("PATCH") && folder.ends_with("\\") &&
                   std::all_of(stopped.begin(), stopped.end(), [&folder](const auto& other) {
                       return !other.first.starts_with(folder) || other.first == folder ||
                              other.first == folder + "QRVMARK.TMP";
                   });
        };
        std::erase_if(stopped, [&](const auto& item) {
            const size_t end = item.first.find('\\');
            return end != std::string::npos && emptied(item.first.substr(0, end + 1));
        });
        const bool complete = stopped == expected;
        const HWND again = StartUpgrade(applier, App());
        ASSERT_TRUE(again);
        const Lines log = LogLines(again);
        CloseWindow(again);
        bool applied = false;
        for (const std::string& line : log) applied = applied || line.find(Applied) != std::string::npos;
        EXPECT_TRUE(applied);
        const Snapshot& wanted = complete ? twice : expected;
        const Snapshot after = Take();
        EXPECT_TRUE(after == wanted);
        if (after != wanted) {
            ExpectSame(after, wanted);
            break;
        }
    }
    // The walk reached the end of the run through every step of it.
    EXPECT_GE(points, 100);
    RecordProperty("kill_points", points);
}

TEST_F(KillPoint, EveryInterruptedRollbackIsFinishedAndTheUpgradeMadeAgain)
{
    const std::string applier = Package();
    // The step that sets the block's second value, once the first is set:
    // the smallest stop that leaves it set, less one.
    const int set = FirstStopWhere(applier, [this](const Outcome&) { return Take().count("registry:Build") != 0; });
    ASSERT_LT(set, NoStep);
    const int failAt = set - 1;

    // That step made to fail rolls the files back, the added ones and their
    // folders included, and the first value back to what it held; the
    // package started again then upgrades, and this is what every walk must
    // end with.
    InstallOldVersion();
    const Snapshot old = Take();
    ASSERT_FALSE(RunStoppedAt(applier, NoStep, failAt));
    const Snapshot rolledBack = Take();
    EXPECT_TRUE(rolledBack == old);
    ExpectSame(rolledBack, old);
    ASSERT_TRUE(Applies(applier));
    const Snapshot wanted = Take();
    ASSERT_EQ(wanted.at("sub\\p5.dll").substr(0, NewContent(5).size()), NewContent(5));
    // Ended right after the failure, before the journal says that a rollback
    // began: the next start finishes the run forward, as it would have ended
    // without the failure.
    InstallOldVersion();
    ASSERT_TRUE(Applies(applier));
    const Snapshot forward = Take();

    int points = 0;
    for (int n = failAt + 1;; ++n) {
        SCOPED_TRACE("failed at step " + std::to_string(failAt) + ", stopped at step " + std::to_string(n));
        InstallOldVersion();
        if (!RunStoppedAt(applier, n, failAt)) break;
        ++points;
        EXPECT_TRUE(Applies(applier));
        const Snapshot after = Take();
        const Snapshot& want = n == failAt + 1 ? forward : wanted;
        EXPECT_TRUE(after == want);
        if (after != want) {
            ExpectSame(after, want);
            break;
        }
    }
    // Every step of the rollback and of the clean-up after it.
    EXPECT_GE(points, 40);
    RecordProperty("kill_points", points);
}

namespace {

// Leftovers of a run's own scratch folder that the next start removes (a
// deletion that failed); the walks that make a step fail pass over them
// where the run did not report success.
Snapshot WithoutScratch(Snapshot snapshot)
{
    std::erase_if(snapshot, [](const auto& item) { return item.first.starts_with("PATCH"); });
    return snapshot;
}

}  // namespace

// Each step of a run made to fail in turn (a denied access), with no kill:
// the run ends old (it stopped before the commit, or rolled back, values
// included), new when it reports success, or, where the step was a move out
// of the way of a new file (taken for a file in use), with the restart
// question, after which the restart completes the upgrade. Never anything
// in between.
TEST_F(KillPoint, EveryFailingStepEndsOldOrNew)
{
    const std::string applier = Package();
    InstallOldVersion();
    const Snapshot old = ContentsOf(Take());
    ASSERT_TRUE(Applies(applier));
    const Snapshot upgraded = ContentsOf(Take());
    // The steps of a whole run: the first stop that the run does not reach.
    const int unreached = FirstStopWhere(applier, [](const Outcome& run) { return !run.Stopped; });
    ASSERT_LT(unreached, NoStep);
    const int steps = unreached - 1;

    int deferred = 0;
    int failed = 0;
    for (int m = 1; m <= steps; ++m) {
        SCOPED_TRACE("failed at step " + std::to_string(m));
        InstallOldVersion();
        ClearPendingRenames();
        const Outcome outcome = Run(applier, 0, m);
        ASSERT_FALSE(outcome.Stopped);
        if (outcome.Asked) {
            ++deferred;
            ASSERT_TRUE(SimulateRestart());
        } else if (!outcome.Applied()) {
            ++failed;
        }
        // A run that reports success leaves nothing of its own behind; one
        // that failed may leave what the next start removes.
        const bool applied = outcome.Applied() && !outcome.Asked;
        const Snapshot after = applied ? ContentsOf(Take()) : WithoutScratch(ContentsOf(Take()));
        const Snapshot& want = outcome.Asked || outcome.Applied() ? upgraded : old;
        EXPECT_TRUE(after == want);
        if (after != want) {
            ExpectSame(after, want);
            break;
        }
    }
    ClearPendingRenames();
    // Moves into the backup folder (one per patched and retired file) and
    // every kind of step before and after them.
    EXPECT_GE(deferred, PatchedCount);
    EXPECT_GE(failed, 25);
    RecordProperty("failing_steps", steps);
}

// A run whose commit meets a file in use (its first move into the backup
// folder fails), ended at every later step: what the next start, and the
// restart that it may ask for, leave is the new version.
TEST_F(KillPoint, EveryInterruptedRunThatLeavesFilesToTheNextStartEndsNew)
{
    const std::string applier = Package();
    InstallOldVersion();
    ASSERT_TRUE(Applies(applier));
    const Snapshot upgraded = ContentsOf(Take());
    // The move of the installed p0.dll into the backup folder: the smallest
    // stop that leaves it there, less one.
    const int moved = FirstStopWhere(
        applier, [this](const Outcome&) { return Take()["BACKUP\\p0.dll"].starts_with(OldContent(0) + " @"); });
    ASSERT_LT(moved, NoStep);
    const int failAt = moved - 1;
    InstallOldVersion();
    ClearPendingRenames();
    const Outcome deferring = Run(applier, 0, failAt);
    ASSERT_TRUE(deferring.Asked);
    ASSERT_TRUE(SimulateRestart());
    ASSERT_TRUE(WithoutScratch(ContentsOf(Take())) == upgraded);

    int points = 0;
    for (int n = failAt + 1;; ++n) {
        SCOPED_TRACE("failed at step " + std::to_string(failAt) + ", stopped at step " + std::to_string(n));
        InstallOldVersion();
        ClearPendingRenames();
        const Outcome stopped = Run(applier, n, failAt);
        if (!stopped.Stopped) {
            ASSERT_TRUE(stopped.Asked);
            ASSERT_TRUE(SimulateRestart());
            break;
        }
        ++points;
        (void)Settle(applier);
        EXPECT_TRUE(PendingRenames().empty());
        const Snapshot after = ContentsOf(Take());
        EXPECT_TRUE(after == upgraded);
        if (after != upgraded) {
            ExpectSame(after, upgraded);
            break;
        }
    }
    ClearPendingRenames();
    EXPECT_GE(points, 10);
    RecordProperty("kill_points", points);
}

// A registry block that fails at every start (it checks a value that the
// block before it empties): a run ended at any step, then started again,
// leaves the old version, its registry values put back.
TEST_F(KillPoint, EveryInterruptedRunOfABlockThatAlwaysFailsEndsOld)
{
    const std::string applier = Package(true);
    InstallOldVersion();
    const Snapshot old = Take();
    ASSERT_FALSE(Run(applier, 0, 0).Applied());
    ASSERT_TRUE(Take() == old);

    int points = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("stopped at step " + std::to_string(n));
        InstallOldVersion();
        if (!Run(applier, n, 0).Stopped) break;
        ++points;
        const Outcome again = Run(applier, 0, 0);
        EXPECT_FALSE(again.Applied());
        const Snapshot after = Take();
        EXPECT_TRUE(after == old);
        if (after != old) {
            for (const std::string& line : again.Log) ADD_FAILURE() << driver::Utf8FromBig5(line);
            ExpectSame(after, old);
            break;
        }
    }
    EXPECT_GE(points, 100);
    RecordProperty("kill_points", points);
}
