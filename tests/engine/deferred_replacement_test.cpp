// Deferred replacement in-process: what DeferEntry schedules for each kind
// of entry, the two ways a move is recorded (delayed moves, WININIT.INI),
// the restart question, and a whole run that meets a file in use.
#include <gmock/gmock.h>

#include <memory>

#include "base/session.h"
#include "engine/apply_run.h"
#include "engine/deferred.h"
#include "messages/catalogue.h"
#include "messages/output_log.h"
#include "tests/engine/engine_fixture.h"
#include "tests/tools/box_answerer.h"
#include "tests/tools/mapped_drive_win32.h"
#include "tests/tools/pending_moves.h"
#include "tests/tools/wininit_win32.h"
#include "ui/main_window.h"

using ::testing::IsEmpty;

namespace {

using Names = std::vector<std::string>;

constexpr char Old[] = "the installed version of the file";
constexpr char New[] = "the new version of the file, as built";

// The "rename" section of WININIT.INI, "key=value" per line in file order.
Names WininitRenameLines()
{
    Names lines;
    for (const auto& [destination, source] : WininitRenames()) lines.push_back(destination + "=" + source);
    return lines;
}

std::string ShortForm(const std::string& path)
{
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    EXPECT_GT(length, 0u) << path;
    return std::string(buffer, length);
}

// Every test here records moves for the next start in the prefix, which
// the next Wine program started would carry out: each test leaves none.
class Deferred : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ClearPendingRenames();
        DeleteFileA(WininitPath().c_str());
    }
    void TearDown() override
    {
        ClearPendingRenames();
        DeleteFileA(WininitPath().c_str());
        EngineTest::TearDown();
    }

    // The state DeferEntry reads, as a pass over the installed folder sets it.
    void Walk(const std::string& name)
    {
        run_.CurrentFolder = target_.Path();
        run_.BackupFolderName = "bak";
        run_.Folders[0].ScratchFolder = Installed("PATCH0.TMP");
        run_.Entry.Name = name;
    }
};

TEST_F(Deferred, DeferEntrySchedulesWhatTheCommitPassDidNotDo)
{
    const std::string target = Installed("f.dll");
    const std::string backup = Installed("bak\\f.dll");
    const std::string staged = Installed("PATCH0.TMP\\f.dll");
    struct Case {
        const char* What;
        EntryKind Kind;
        bool Installed;
        bool Staged;
        DWORD HeldShare;  // how another program holds the installed file; ~0: not held
        bool OlderBackup;
        Names Expected;
    } const cases[] = {
        {"patched, old file and staged file", EntryKind::PatchedFile, true, true, ~0u, false,
         {NtPath(target), NtPath(backup), NtPath(staged), NtPath(target)}},
        {"added, held without any sharing", EntryKind::AddedFile, true, true, 0, false,
         {NtPath(target), NtPath(backup), NtPath(staged), NtPath(target)}},
        {"patched, held for reading, older backup copy", EntryKind::PatchedFile, true, true, FILE_SHARE_READ, true,
         {NtPath(target), NtPath(backup), NtPath(staged), NtPath(target)}},
        {"added, new to the folder", EntryKind::AddedFile, false, true, ~0u, false, {NtPath(staged), NtPath(target)}},
        {"patched, nothing staged (committed or up to date)", EntryKind::PatchedFile, true, false, ~0u, false, {}},
        {"retired, still there", EntryKind::RemovedFile, true, false, ~0u, true, {NtPath(target), NtPath(backup)}},
        {"retired, moved already", EntryKind::RemovedFile, false, false, ~0u, false, {}},
        {"registry block", EntryKind::RegistryBlock, true, true, ~0u, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearPendingRenames();
        (void)DeleteForced(target);
        (void)DeleteForced(backup);
        (void)DeleteForced(staged);
        (void)DeleteForced(Installed("PATCH0.TMP\\QRVOLD.TMP\\f.dll"));
        RemoveFolder(Installed("bak"));
        if (c.Installed) Install("f.dll", Old);
        if (c.Staged) Install("PATCH0.TMP\\f.dll", New);
        if (c.OlderBackup) Install("bak\\f.dll", "an older backup copy");
        std::unique_ptr<HeldFile> holder;
        if (c.HeldShare != ~0u) {
            holder = std::make_unique<HeldFile>(target, c.HeldShare);
            ASSERT_TRUE(holder->Held());
        }
        Walk("f.dll");

        EXPECT_EQ(DeferEntry(run_, 0, c.Kind), ResultCode::Ok);
        ASSERT_TRUE(WriteScheduledMoves(run_));
        EXPECT_EQ(PendingRenames(), c.Expected);
        // A scheduled move into the backup folder finds the folder made and
        // the name free, the older copy kept aside until the restart;
        // nothing else moves now.
        if (c.Expected.size() == 4 || (c.Kind == EntryKind::RemovedFile && c.Installed)) {
            EXPECT_TRUE(IsDirectory(Installed("bak")));
            EXPECT_EQ(Entries("bak"), Names{});
            if (c.OlderBackup) {
                EXPECT_EQ(Content("PATCH0.TMP\\QRVOLD.TMP\\f.dll"), "an older backup copy");
            }
        } else if (c.OlderBackup) {
            EXPECT_EQ(Content("bak\\f.dll"), "an older backup copy");
        }
        if (c.Installed && c.HeldShare != 0) {
            EXPECT_EQ(Content("f.dll"), Old);
        }
        if (c.Staged) {
            EXPECT_EQ(Content("PATCH0.TMP\\f.dll"), New);
        }
    }
}

TEST_F(Deferred, AddedFileInANewSubFolderFindsItsFolderMade)
{
    // The move at the next start cannot make folders: the sub-folder of a
    // file new to the installation must exist by then.
    Install("PATCH0.TMP\\plugins\\new.dll", New);
    Walk("plugins\\new.dll");
    ASSERT_FALSE(IsDirectory(Installed("plugins")));

    EXPECT_EQ(DeferEntry(run_, 0, EntryKind::AddedFile), ResultCode::Ok);
    ASSERT_TRUE(WriteScheduledMoves(run_));
    EXPECT_EQ(PendingRenames(), (Names{NtPath(Installed("PATCH0.TMP\\plugins\\new.dll")), NtPath(Installed("plugins\\new.dll"))}));
    EXPECT_TRUE(IsDirectory(Installed("plugins")));
}

TEST_F(Deferred, OnTheNtFamilyMovesAreDelayedMovesWithoutReplacing)
{
    Install("from.txt", "x");
    EXPECT_EQ(ScheduleRename(run_, Installed("from.txt"), Installed("to.txt")), ResultCode::Ok);
    EXPECT_THAT(PendingRenames(), IsEmpty());  // gathered, not written yet
    ASSERT_TRUE(WriteScheduledMoves(run_));
    // No "!" before the destination: a move onto an existing name is
    // refused at the start rather than overwriting it.
    EXPECT_EQ(PendingRenames(), (Names{NtPath(Installed("from.txt")), NtPath(Installed("to.txt"))}));
    EXPECT_THAT(WininitRenameLines(), IsEmpty());
}

// Other programs' moves as they left them, not always with the list's
// closing empty string. The system reads a source and then its destination
// (empty: a delete) up to an empty source or the value's end; ours go
// behind the pairs it reads so, and the list is written back closed.
TEST_F(Deferred, OurMovesJoinTheSystemsListAsPairsWhateverItsEnd)
{
    Install("from.txt", "x");
    // Each text with its zero.
    const auto texts = [](std::initializer_list<std::wstring_view> items) {
        std::wstring joined;
        for (const std::wstring_view item : items) (joined += item) += L'\0';
        return joined;
    };
    const std::wstring from = L"\\??\\C:\\o\\a", to = L"!\\??\\C:\\o\\b", gone = L"\\??\\C:\\o\\c";
    const std::wstring outside = L"\\??\\C:\\o\\caf\u00e9 \u2603";
    const std::wstring closing(1, L'\0');
    struct Case {
        const char* What;
        std::wstring Value;  // as another program wrote it
        std::wstring Read;   // the pairs the system reads of it, each text ended
    } const cases[] = {
        {"closed: a move, then a delete", texts({from, to, gone, L""}) + closing, texts({from, to, gone, L""})},
        {"a delete last, unclosed", texts({from, to, gone, L""}), texts({from, to, gone, L""})},
        {"a delete alone, unclosed", texts({gone, L""}), texts({gone, L""})},
        {"a move last, unclosed", texts({from, to}), texts({from, to})},
        {"the last text without its zero", texts({from}) + to, texts({from, to})},
        {"texts behind an empty source, never reached", texts({from, to, L"", gone, L""}) + closing, texts({from, to})},
        {"names outside the code page", texts({outside, L""}), texts({outside, L""})},
        {"the closing zero alone", closing, L""},
        {"empty", L"", L""},
    };
    const std::string ours = NtPath(Installed("from.txt")) + '\0' + NtPath(Installed("to.txt")) + '\0';
    const std::wstring oursUnits(ours.begin(), ours.end());  // the test folder's path is ASCII
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearPendingRenames();
        ASSERT_TRUE(SetPendingRenameUnits(c.Value));
        EXPECT_EQ(ScheduleRename(run_, Installed("from.txt"), Installed("to.txt")), ResultCode::Ok);
        ASSERT_TRUE(WriteScheduledMoves(run_));
        EXPECT_EQ(PendingRenameUnits(), c.Read + oursUnits + closing);
    }
}

TEST_F(Deferred, WininitLinesAreAbsoluteWithShortSources)
{
    const CurrentFolderScope inTarget(target_.Path());
    Install("Long Source Name.dll", "x");
    Install("PATCH0.TMP\\Another Long Name.txt", "y");
    const std::string folder = ShortForm(target_.Path());

    // Relative source and destination: both behind the current folder.
    ScheduleWininitRename(run_, ".\\Long Source Name.dll", ".\\bak\\Long Source Name.dll");
    // Absolute ones: the source shortened, the destination as it is.
    ScheduleWininitRename(run_, Installed("PATCH0.TMP\\Another Long Name.txt"), Installed("Another Long Name.txt"));
    // A source that does not exist has no short form: no line at all.
    ScheduleWininitRename(run_, Installed("missing.dll"), Installed("bak\\missing.dll"));
    // A destination already listed keeps its place and takes the new source.
    ScheduleWininitRename(run_, ".\\PATCH0.TMP\\Another Long Name.txt", ".\\bak\\Long Source Name.dll");
    EXPECT_THAT(WininitRenameLines(), IsEmpty());  // gathered, not written yet
    ASSERT_TRUE(WriteScheduledMoves(run_));

    const std::string staged = "PATCH0.TMP\\Another Long Name.txt";
    EXPECT_EQ(WininitRenameLines(),
              (Names{folder + "\\.\\bak\\Long Source Name.dll=" + ShortForm(target_.Path() + "\\.\\" + staged),
                     Installed("Another Long Name.txt") + "=" + ShortForm(Installed(staged))}));
    for (const std::string& line : WininitRenameLines()) {
        const std::string source = line.substr(line.find('=') + 1);
        EXPECT_EQ(source.find("Long"), std::string::npos) << source;
        EXPECT_EQ(source[1], ':') << source;
    }
    EXPECT_THAT(PendingRenames(), IsEmpty());
}

TEST_F(Deferred, RunWithAFileInUseSchedulesTheRestAndLeavesItsStagedFiles)
{
    TestRegistryKey key;
    key.SetString("InstallPath", "C:\\app");
    Install("r0.txt", "retired before");
    Install("a.dll", Old);
    Install("b.dll", Old);
    Install("r1.txt", "retired after");
    ByteVector entries;
    AddRemoved(entries, "r0.txt");
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("b.dll", {Old, New}));
    AddAdded(entries, "c.txt", "added");
    AddRemoved(entries, "r1.txt");
    // A registry block: applied once every move is scheduled.
    ByteVector body;
    ASSERT_TRUE(WriteRegistryHeader(body, {.RootKey = 0x80000002, .SubKey = key.SubKey(), .ValueName = "InstallPath"}));
    ASSERT_TRUE(WriteOpenKeyCommand(body, 0x80000002, key.SubKey()));
    ASSERT_TRUE(WriteSetValueCommand(body, "Changed", REG_SZ, Bytes(std::string_view("yes", 4))));
    WriteRegistryEnd(body);
    ASSERT_TRUE(WriteRegistryBlock(entries, body));
    UseSection("bak", entries);

    const HeldFile holder(Installed("b.dll"), FILE_SHARE_READ);
    ASSERT_TRUE(holder.Held());
    {
        BoxAnswerer none(IDNO);
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::FileInUse);
        EXPECT_FALSE(none.Finish().has_value());  // the offer is the caller's

    }
    EXPECT_TRUE(Session.RestartPending);
    // The check pass's lines, and nothing for the result.
    const std::string done = ":" + std::string(11, ' ') + "完畢";
    EXPECT_EQ(LogLines(), (Names{"正在檢查此升級檔是否可以正確套用:" + std::string(9, ' '), "",
                                 "正準備更新檔案 \"a.dll\"" + done, "正準備更新檔案 \"b.dll\"" + done,
                                 "正準備更新檔案 \"c.txt\"" + done}));

    const std::string scratch = run_.Folders[0].ScratchFolder;
    EXPECT_EQ(PendingMoves(), (Names{
                                    NtPath(Installed("b.dll")),
                                    NtPath(Installed("bak\\b.dll")),
                                    NtPath(scratch + "\\b.dll"),
                                    NtPath(Installed("b.dll")),
                                    NtPath(scratch + "\\c.txt"),
                                    NtPath(Installed("c.txt")),
                                    NtPath(Installed("r1.txt")),
                                    NtPath(Installed("bak\\r1.txt")),
                                }));
    // Before the file in use: committed. From it on: untouched, staged.
    EXPECT_EQ(Content("a.dll"), New);
    EXPECT_EQ(Content("bak\\a.dll"), Old);
    EXPECT_EQ(Content("bak\\r0.txt"), "retired before");
    EXPECT_EQ(Content("b.dll"), Old);
    EXPECT_EQ(Content("r1.txt"), "retired after");
    EXPECT_EQ(FolderEntries(scratch), (Names{"QRVMARK.TMP", "b.dll", "c.txt"}));
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.SubKey().c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(opened, "Changed", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(opened);
}

// Moves left for the next start in this folder (by this package or another)
// would undo what a second run did, and change files under it: a run waits
// for the restart. Once the moves are gone, the staged files they needed
// are not wanted any more and go.
TEST_F(Deferred, RunWaitsForTheRestartThatAnEarlierRunLeftMovesFor)
{
    Install("a.dll", Old);
    Install("b.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("b.dll", {Old, New}));
    UseSection("bak", entries);
    {
        const HeldFile holder(Installed("b.dll"), FILE_SHARE_READ);
        ASSERT_TRUE(holder.Held());
        BoxAnswerer none(IDNO);
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::FileInUse);
        EXPECT_FALSE(none.Finish().has_value());  // the offer is the caller's
    }
    const Names scheduled = PendingRenames();
    ASSERT_FALSE(scheduled.empty());
    const std::string scratch = run_.Folders[0].ScratchFolder;

    // As a new program of this package, or of the next upgrade, would.
    Session.RestartPending = false;
    run_.Folders[0].ScratchFolder.clear();
    ResetLog();
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::RestartFirst);
    EXPECT_NE(LogText().find("請先重新開機"), std::string::npos);
    EXPECT_EQ(PendingRenames(), scheduled);
    EXPECT_EQ(Content("b.dll"), Old);
    EXPECT_EQ(FolderEntries(scratch), (Names{"QRVMARK.TMP", "b.dll"}));

    // The moves are gone (a restart that could not carry them out): the
    // next run removes the orphaned staged file and upgrades.
    ClearPendingRenames();
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(Content("a.dll"), New);
    EXPECT_EQ(Content("b.dll"), New);
    EXPECT_EQ(Content("bak\\b.dll"), Old);
    EXPECT_EQ(Entries(), (Names{"a.dll", "b.dll", "bak"}));
}

// At a drive's root (a drive of the test's own) moves left for the next
// start are found as in any other folder.
TEST_F(Deferred, RunAtADriveRootWaitsForTheRestartToo)
{
    const MappedDrive drive;
    ASSERT_FALSE(drive.Root().empty());
    SetInstalledFolder(drive.Root().substr(0, 2));
    Install("a.dll", Old);
    Install("b.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    UseSection("bak", entries);
    run_.TargetText = drive.Root();
    ASSERT_TRUE(MoveFileExA((drive.Root() + "b.dll").c_str(), (drive.Root() + "c.dll").c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT));

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::RestartFirst);
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(Entries(), (Names{"a.dll", "b.dll"}));
}

TEST_F(Deferred, AddedFileHeldWithoutSharingGoesTheWayOfAFileInUse)
{
    // Unreadable is not absent: the installed copy must move aside first,
    // which fails as for any file in use.
    Install("c.txt", "installed copy");
    ByteVector entries;
    AddAdded(entries, "c.txt", "added");
    UseSection("bak", entries);
    const HeldFile holder(Installed("c.txt"), 0);
    ASSERT_TRUE(holder.Held());
    {
        BoxAnswerer none(IDNO);
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::FileInUse);
        EXPECT_FALSE(none.Finish().has_value());  // the offer is the caller's

    }
    const std::string scratch = run_.Folders[0].ScratchFolder;
    EXPECT_EQ(PendingMoves(), (Names{NtPath(Installed("c.txt")), NtPath(Installed("bak\\c.txt")),
                                       NtPath(scratch + "\\c.txt"), NtPath(Installed("c.txt"))}));
    EXPECT_EQ(FolderEntries(scratch), (Names{"QRVMARK.TMP", "c.txt"}));
}

}  // namespace
