// The apply run as a whole: the order of the passes, the two pass modes,
// the abort flag, the log a person reads, and names whose Big5 trail byte
// is a backslash.
#include <gmock/gmock.h>

#include <cctype>
#include <future>
#include <thread>


#include "base/session.h"
#include "engine/apply_run.h"
#include "engine/folder_claim.h"
#include "engine/folder_resolution.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "messages/outcomes.h"
#include "messages/output_log.h"
#include "support/file_ops.h"
#include "tests/engine/engine_fixture.h"
#include "tests/tools/box_answerer.h"
#include "tests/tools/mapped_drive_win32.h"
#include "tests/tools/pending_moves.h"
#include "ui/main_window.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Names = std::vector<std::string>;

constexpr char Old[] = "the installed version of the file";
constexpr char New[] = "the new version of the file, as built";

class ApplyRuns : public EngineTest {};

// Records which folder and which kinds a pass hands on, and can fail or
// raise the abort flag at a given call.
struct Recorder {
    static inline std::vector<std::pair<int, EntryKind>> Calls;
    static inline size_t FailAt = SIZE_MAX;
    static inline size_t AbortAt = SIZE_MAX;
    static ResultCode Action(ApplyRun& /*run*/, int folderIndex, EntryKind kind)
    {
        const size_t call = Calls.size();
        Calls.emplace_back(folderIndex, kind);
        if (call == AbortAt) Session.AbortFlag = true;
        return call == FailAt ? ResultCode::DiskFull : ResultCode::Ok;
    }
};

}  // namespace

TEST_F(ApplyRuns, LogOfASuccessfulRunAsTheUserSeesIt)
{
    Install("a.dll", Old);
    Install("b.dll", New);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("b.dll", {Old, New}));
    AddAdded(entries, "c.txt", "added");
    AddRemoved(entries, "d.txt");
    UseSection("bak", entries);

    ASSERT_EQ(ApplyAction(target_.Path()), ResultCode::Ok);
    const std::string blanks = std::string(11, ' ');
    EXPECT_EQ(LogLines(), (Names{
                              "正在檢查此升級檔是否可以正確套用:" + std::string(9, ' '),
                              "",
                              "正準備更新檔案 \"a.dll\":" + blanks + "完畢",
                              "正準備更新檔案 \"b.dll\":" + blanks + "(檔案早已更新)" + std::string(7, ' '),
                              "正準備更新檔案 \"c.txt\":" + blanks + "完畢",
                              "",
                              "已順利套用升級檔!" + std::string(19, ' '),
                          }));
}

TEST_F(ApplyRuns, CheckPassFailureChangesNothingAndCleansUp)
{
    Install("a.dll", Old);
    Install("c.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("b.dll", {Old, New}));  // not installed
    AddPatched(entries, PatchedChain("c.dll", {Old, New}));
    UseSection("bak", entries);

    // The folder holds the program, but not every file the package needs:
    // the file that stopped the run is named, and nothing has changed.
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::VersionNotAccepted);
    EXPECT_THAT(LogText(), HasSubstr("錯誤!! 無法建立新檔，缺少該檔便沒辦法順利完成。"));
    EXPECT_THAT(LogText(), HasSubstr("此資料夾中的 \"b.dll\" 不是此升級檔所能更新的版本"));
    EXPECT_THAT(LogText(), HasSubstr("所有檔案均未更改，此資料夾仍是原來的版本。"));
    EXPECT_THAT(LogText(), Not(HasSubstr("\"c.dll\"")));
    EXPECT_EQ(Entries(), (Names{"a.dll", "c.dll"}));
    EXPECT_EQ(Content("a.dll"), Old);

    // The next run stages in the same scratch folder.
    const std::string scratch = run_.Folders[0].ScratchFolder;
    Install("b.dll", Old);
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(run_.Folders[0].ScratchFolder, scratch);
    EXPECT_EQ(Content("b.dll"), New);
    EXPECT_EQ(Entries(), (Names{"a.dll", "b.dll", "bak", "c.dll"}));
}

TEST_F(ApplyRuns, UnreadableRecordEndsTheCheckPassAsABadEntryPointer)
{
    Install("a.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    PutU8(entries, 4);  // no such kind
    UseSection("bak", entries);

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::BadEntryPointer);
    EXPECT_THAT(LogText(), HasSubstr("內部的檔案指標錯誤!"));
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(Entries(), (Names{"a.dll"}));
}

// A name that would take the run outside the folder is a damaged package,
// whether it names the entry's file or a variant's older version.
TEST_F(ApplyRuns, EscapingNamesAreADamagedPackage)
{
    for (const char* name : {"..\\outside.txt", "C:\\abs.txt", "sub\\..\\..\\up.txt"}) {
        for (const bool asSource : {false, true}) {
            SCOPED_TRACE(std::string(name) + (asSource ? " as a source" : ""));
            ResetLog();
            Install("a.dll", Old);
            ByteVector entries;
            AddPatched(entries, PatchedChain("a.dll", {Old, New}));
            PatchedFileFields escaping = PatchedChain(asSource ? "b.dll" : name, {Old, New});
            if (asSource) escaping.Variants[0].Record.SourceName = name;
            AddPatched(entries, escaping);
            UseSection("bak", entries);

            EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::DamagedPackage);
            EXPECT_THAT(LogText(), HasSubstr("錯誤!! 升級檔已損壞!"));
            EXPECT_EQ(Content("a.dll"), Old);
            EXPECT_EQ(Entries(), (Names{"a.dll"}));
        }
    }
}

TEST_F(ApplyRuns, TargetGivenAsAFileOrAsTheCurrentFolder)
{
    const CurrentFolderScope inTarget(target_.Path());
    // A file's folder keeps its trailing backslash; joined names then hold
    // two backslashes in a row, which the system takes as one.
    for (const std::string& text : {Installed("app.exe"), std::string(".")}) {
        SCOPED_TRACE(text);
        Install("app.exe", "program");
        Install("a.dll", Old);
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {Old, New}));
        UseSection("bak", entries);
        run_.TargetText = text;

        ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
        EXPECT_EQ(Content("a.dll"), New);
        EXPECT_EQ(Content("bak\\a.dll"), Old);
        EXPECT_EQ(Entries(), (Names{"a.dll", "app.exe", "bak"}));
    }
}

// Software installed at a drive's root (here a drive of the test's own)
// is upgraded as in any other folder, whether the root is given or a file
// in it.
TEST_F(ApplyRuns, TargetAtADriveRoot)
{
    const MappedDrive drive;
    ASSERT_FALSE(drive.Root().empty());
    SetInstalledFolder(drive.Root().substr(0, 2));
    for (const std::string& text : {drive.Root(), drive.Root() + "app.exe"}) {
        SCOPED_TRACE(text);
        Install("app.exe", "program");
        Install("a.dll", Old);
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {Old, New}));
        AddAdded(entries, "sub\\c.txt", "added");
        UseSection("bak", entries);
        run_.TargetText = text;

        ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok) << LogText();
        EXPECT_EQ(Content("a.dll"), New);
        EXPECT_EQ(Content("bak\\a.dll"), Old);
        EXPECT_EQ(Content("sub\\c.txt"), "added");
        EXPECT_EQ(Entries(), (Names{"a.dll", "app.exe", "bak", "sub"}));
    }
}

// Folders of the user's that only bear a scratch folder's name (no mark of
// ours, no journal) are left as they are: the run makes its own scratch
// folder beside them and takes it away again.
TEST_F(ApplyRuns, UsersFoldersNamedLikeScratchFoldersAreLeftAlone)
{
    Install("PATCH0.TMP\\notes.txt", "the user's");
    Install("patch1.tmp\\sub\\data.bin", "the user's too");
    Install("a.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    UseSection("bak", entries);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
        EXPECT_EQ(Content("a.dll"), New);
        EXPECT_EQ(Content("PATCH0.TMP\\notes.txt"), "the user's");
        EXPECT_EQ(Content("patch1.tmp\\sub\\data.bin"), "the user's too");
        EXPECT_EQ(Entries(), (Names{"PATCH0.TMP", "a.dll", "bak", "patch1.tmp"}));
    }
}

// The chosen folder and those above it are the user's: a failed run in an
// empty folder takes away its own scratch folder and nothing more.
TEST_F(ApplyRuns, CleanUpNeverRemovesTheTargetFolderOrAnythingAboveIt)
{
    const std::string folder = work_.Join("outer\\empty target");
    MakeParentFolders(folder + "\\x");
    ASSERT_TRUE(IsDirectory(folder));
    ByteVector entries;
    AddAdded(entries, "sub\\c.txt", "added");
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));  // not there: the run fails
    UseSection("bak", entries);
    run_.TargetText = folder;

    // None of the package's files is there: not the program's folder.
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::NotThisProgram);
    EXPECT_THAT(LogText(), HasSubstr("此資料夾中沒有任何此升級檔所要更新的檔案"));
    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_TRUE(IsDirectory(work_.Join("outer")));
    EXPECT_EQ(GetFileAttributesA((folder + "\\PATCH0.TMP").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A file whose full path passes the system's limit (here: its staged copy's,
// in the scratch folder) cannot be made: the run says so, naming the file,
// before anything changes, instead of reporting a full disk.
TEST_F(ApplyRuns, PathTooLongForTheSystemIsReportedAsSuch)
{
    const std::string folder = work_.Join("deep");
    MakeParentFolders(folder + "\\x");
    const std::string full = FullPathOf(folder);
    ASSERT_LT(full.size(), 200u);
    // The installed path fits (254 bytes); the staged one, 11 bytes longer, does not.
    const std::string name = "sub\\" + std::string(254 - full.size() - 1 - 4, 'n');
    ByteVector entries;
    AddAdded(entries, name, "added");
    UseSection("bak", entries);
    run_.TargetText = folder;

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::PathTooLong);
    // The log wraps the long line: the name and the text are looked for apart.
    EXPECT_THAT(LogText(), HasSubstr("\"" + name + "\""));
    EXPECT_THAT(LogText(), HasSubstr("在此資料夾中的完整路徑太長"));
    EXPECT_THAT(LogText(), Not(HasSubstr("磁碟空間不足")));
    EXPECT_EQ(FolderEntries(folder), Names{});
}

// A name with a byte pair that Big5 has no character for cannot become a
// file name on the NT family, whose names are UTF-16: the run says so,
// naming it, before anything changes, even with a good file before it.
TEST_F(ApplyRuns, NameWithoutAUnicodeFormIsRefusedBeforeAnythingChanges)
{
    Install("a.dll", Old);
    // The log shows each byte or pair without a character as U+FFFD, which
    // reads back in the code page as "?".
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"sub\\\x81\x40.txt", "sub\\?.txt"},  // a lead byte Big5 leaves unused
        {"\xA4\xA4\xFF.txt", "\xA4\xA4?.txt"},  // no character alone
        {"\xFA\xA1x.txt", "?x.txt"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name);
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {Old, New}));
        AddAdded(entries, name, "added");
        UseSection("bak", entries);

        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::NameNotHeld);
        EXPECT_THAT(LogText(), HasSubstr("\"" + shown + "\""));
        EXPECT_THAT(LogText(), HasSubstr("無法轉換為 Unicode"));
        EXPECT_EQ(Content("a.dll"), Old);
        EXPECT_EQ(Entries(), Names{"a.dll"});
    }
}

// No run leaves an empty scratch folder behind: not one with nothing to do,
// one that only retires, or one that the package's damage stopped.
TEST_F(ApplyRuns, NoRunLeavesAnEmptyScratchFolder)
{
    const ByteVector nothing;
    ByteVector retireOnly;
    AddRemoved(retireOnly, "r.txt");
    ByteVector damaged;
    AddAdded(damaged, "a.txt", "a");
    AddAdded(damaged, "A.TXT", "the same name");
    struct Case {
        const char* What;
        const ByteVector& Entries;
        ResultCode Result;
    } const cases[] = {
        {"empty section", nothing, ResultCode::Ok},
        {"retiring only", retireOnly, ResultCode::Ok},
        {"refused package", damaged, ResultCode::DamagedPackage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Install("r.txt", "retire me");
        UseSection("bak", c.Entries);
        EXPECT_EQ(ExecuteApplyRun(run_), c.Result);
        for (const std::string& name : Entries()) EXPECT_FALSE(name.starts_with("PATCH")) << name;
    }
}

TEST_F(ApplyRuns, ConfirmedCloseRequestStopsThisRunAndEveryLaterOne)
{
    Install("a.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddAdded(entries, "n.txt", "new");
    UseSection("bak", entries);

    // The close request waits in the queue until the run drains it.
    Session.BusyFlag = true;
    ASSERT_TRUE(PostMessageA(window_, WM_CLOSE, 0, 0));
    {
        BoxAnswerer yes(IDYES);
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::UserAbort);
        EXPECT_TRUE(yes.Finish().has_value());
    }
    EXPECT_TRUE(Session.AbortFlag);
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_THAT(LogText(), HasSubstr("注意!! 遭使用者中斷。"));
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(Entries(), (Names{"a.dll"}));

    ResetLog();
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::UserAbort);
    EXPECT_THAT(LogText(), Not(HasSubstr("正準備更新檔案")));
    EXPECT_THAT(LogText(), HasSubstr("注意!! 遭使用者中斷。"));
    EXPECT_EQ(Entries(), (Names{"a.dll"}));
}

TEST_F(ApplyRuns, PassModesDifferInFailuresAndInTheAbortFlag)
{
    ByteVector data;
    ASSERT_TRUE(WriteFolderRecord(data, {.Flags = 0x02}));
    ASSERT_TRUE(WriteFolderRecord(data, {}));
    for (int folder = 0; folder < 2; ++folder) {
        ASSERT_TRUE(WriteSectionStart(data, "bak"));
        AddRemoved(data, "one.txt");
        AddRemoved(data, "two.txt");
        WriteEndOfSection(data);
    }
    UsePayload(data);
    ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
    using Calls = std::vector<std::pair<int, EntryKind>>;
    constexpr EntryKind R = EntryKind::RemovedFile;

    struct Case {
        const char* What;
        PassMode Mode;
        size_t FailAt;
        size_t AbortAt;
        ResultCode Result;
        Calls Expected;
    } const cases[] = {
        {"stop: all", PassMode::StopAtFirstError, SIZE_MAX, SIZE_MAX, ResultCode::Ok, {{0, R}, {0, R}, {1, R}, {1, R}}},
        {"stop: failure", PassMode::StopAtFirstError, 0, SIZE_MAX, ResultCode::DiskFull, {{0, R}}},
        {"continue: failure ends its folder", PassMode::ContinueAfterError, 0, SIZE_MAX, ResultCode::DiskFull,
         {{0, R}, {1, R}, {1, R}}},
        {"stop: abort between folders", PassMode::StopAtFirstError, SIZE_MAX, 0, ResultCode::UserAbort,
         {{0, R}, {0, R}}},
        {"continue: abort ignored", PassMode::ContinueAfterError, SIZE_MAX, 0, ResultCode::Ok,
         {{0, R}, {0, R}, {1, R}, {1, R}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Recorder::Calls.clear();
        Recorder::FailAt = c.FailAt;
        Recorder::AbortAt = c.AbortAt;
        Session.AbortFlag = false;
        EXPECT_EQ(ForEachFolder(run_, Recorder::Action, c.Mode), c.Result);
        EXPECT_EQ(Recorder::Calls, c.Expected);
    }
}

TEST_F(ApplyRuns, Big5NamesWithABackslashTrailByteSurviveTheWholeRun)
{
    // Both characters end in 0x5C, the byte of "\".
    ASSERT_EQ(std::string("許").back(), '\\');
    ASSERT_EQ(std::string("功").back(), '\\');
    Install("許\\功能.dll", Old);
    Install("許\\舊檔.txt", "retire me");
    ByteVector entries;
    AddPatched(entries, PatchedChain("許\\功能.dll", {Old, New}, DosTime(2022, 2, 2, 2, 2, 2)));
    AddAdded(entries, "許\\新功.txt", "added");
    AddRemoved(entries, "許\\舊檔.txt");
    UseSection("備份許", entries);

    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(Content("許\\功能.dll"), New);
    EXPECT_EQ(LastWriteDosTime(Installed("許\\功能.dll")), DosTime(2022, 2, 2, 2, 2, 2));
    EXPECT_EQ(Content("許\\新功.txt"), "added");
    EXPECT_EQ(Content("備份許\\許\\功能.dll"), Old);
    EXPECT_EQ(Content("備份許\\許\\舊檔.txt"), "retire me");
    EXPECT_EQ(Entries(), (Names{"許", "備份許"}));  // in byte order
    EXPECT_EQ(Entries("許"), (Names{"功能.dll", "新功.txt"}));
    EXPECT_EQ(Entries("備份許\\許"), (Names{"功能.dll", "舊檔.txt"}));
}

// A file in use when a killed run is finished forward is left to the next
// start, as a run defers it, with the restart offered: its moves are
// scheduled, its staged file and the older backup copy stay until then, and
// the restart removes the scratch folder.
TEST_F(ApplyRuns, InterruptedRunWithAFileInUseIsFinishedAtTheNextStart)
{
    Install("a.dll", Old);
    Install("b.dll", Old);
    Install("bak\\a.dll", "an older backup copy");
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("b.dll", {Old, New}));
    UseSection("bak", entries);
    // Killed after its check pass, before the commit moved anything.
    Install("PATCH0.TMP\\a.dll", New);
    Install("PATCH0.TMP\\b.dll", New);
    Install("PATCH0.TMP\\QRVJRNL.TMP", KilledRunJournal("COMMIT\n"));
    ClearPendingRenames();
    {
        const HeldFile holder(Installed("a.dll"), 0);
        ASSERT_TRUE(holder.Held());
        BoxAnswerer none(IDNO);
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::FileInUse);
        EXPECT_FALSE(none.Finish().has_value());  // the offer is the caller's
    }
    EXPECT_TRUE(Session.RestartPending);
    // As in a run whose commit meets a file in use: that file and those
    // after it wait for the next start.
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(Content("b.dll"), Old);
    EXPECT_EQ(Entries("PATCH0.TMP"), (Names{"QRVOLD.TMP", "a.dll", "b.dll"}));
    EXPECT_EQ(Content("PATCH0.TMP\\QRVOLD.TMP\\a.dll"), "an older backup copy");
    EXPECT_EQ(PendingMoves(), (Names{NtPath(Installed("a.dll")), NtPath(Installed("bak\\a.dll")),
                                     NtPath(Installed("PATCH0.TMP\\a.dll")), NtPath(Installed("a.dll")),
                                     NtPath(Installed("b.dll")), NtPath(Installed("bak\\b.dll")),
                                     NtPath(Installed("PATCH0.TMP\\b.dll")), NtPath(Installed("b.dll"))}));
    ASSERT_FALSE(PendingDeletions().empty());
    EXPECT_EQ(PendingDeletions().back(), NtPath(Installed("PATCH0.TMP")));
    ClearPendingRenames();
}

// A journal that another program holds open (a virus scanner, a backup
// tool) is not an empty one: the run stops and touches nothing, whether or
// not the holder lets it be deleted, and once it reads the interrupted run
// is finished forward.
TEST_F(ApplyRuns, InterruptedRunWhoseJournalDoesNotReadWaitsUntilItDoes)
{
    Install("b.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("b.dll", {Old, New}));
    UseSection("bak", entries);
    // Killed in its commit: a.dll is in the backup folder, its new version
    // not yet in place.
    Install("bak\\a.dll", Old);
    Install("PATCH0.TMP\\a.dll", New);
    Install("PATCH0.TMP\\b.dll", New);
    Install("PATCH0.TMP\\QRVJRNL.TMP",
            KilledRunJournal("COMMIT\nMOVE\n" + Installed("a.dll") + "\n" + Installed("bak\\a.dll") + "\n"));
    for (const DWORD sharing : {DWORD{0}, DWORD{FILE_SHARE_DELETE}}) {
        SCOPED_TRACE(sharing);
        ResetLog();
        const HeldFile holder(Installed("PATCH0.TMP\\QRVJRNL.TMP"), sharing);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::RecoveryUnfinished);
        EXPECT_THAT(LogText(), HasSubstr("紀錄檔目前無法讀取"));
        EXPECT_EQ(Content("a.dll"), "<missing>");
        EXPECT_EQ(Content("b.dll"), Old);
        EXPECT_EQ(Content("bak\\a.dll"), Old);
        EXPECT_EQ(Entries("PATCH0.TMP"), (Names{"QRVJRNL.TMP", "a.dll", "b.dll"}));
    }
    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(Content("a.dll"), New);
    EXPECT_EQ(Content("b.dll"), New);
    EXPECT_EQ(Content("bak\\a.dll"), Old);
    EXPECT_EQ(Content("bak\\b.dll"), Old);
    EXPECT_FALSE(IsDirectory(Installed("PATCH0.TMP")));
}

// A power cut after the commit mark can leave a staged file short or empty:
// the recovery checks every staged file before it moves any, and goes back
// (undoing what the commit had moved) when one is not the new version.
TEST_F(ApplyRuns, InterruptedRunWithADamagedStagedFileIsUndoneAndMadeAgain)
{
    constexpr char OldB[] = "the installed version of the second file";
    constexpr char NewB[] = "the new version of the second file, as built";
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("b.dll", {OldB, NewB}));
    AddAdded(entries, "c.txt", "added");
    UseSection("bak", entries);
    // Killed after a.dll was committed; b.dll's staged copy lost its data.
    Install("a.dll", New);
    Install("bak\\a.dll", Old);
    Install("b.dll", OldB);
    Install("PATCH0.TMP\\b.dll", "");
    Install("PATCH0.TMP\\c.txt", "added");
    const std::string scratch = Installed("PATCH0.TMP");
    Install("PATCH0.TMP\\QRVJRNL.TMP",
            KilledRunJournal("COMMIT\nMOVE\n" + Installed("a.dll") + "\n" + Installed("bak\\a.dll") + "\nMOVE\n" +
                             scratch + "\\a.dll\n" + Installed("a.dll") + "\n"));

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_THAT(LogText(), HasSubstr("暫存的新檔已經損壞"));
    EXPECT_THAT(LogText(), Not(HasSubstr("接續完成")));
    EXPECT_EQ(Content("a.dll"), New);
    EXPECT_EQ(Content("b.dll"), NewB);
    EXPECT_EQ(Content("c.txt"), "added");
    EXPECT_EQ(Content("bak\\a.dll"), Old);
    EXPECT_EQ(Content("bak\\b.dll"), OldB);
    EXPECT_EQ(Entries(), (Names{"a.dll", "b.dll", "bak", "c.txt"}));
}

// Without its journal a killed run could not be finished or undone: a run
// whose journal cannot be made, or does not take the commit mark, changes
// nothing.
TEST_F(ApplyRuns, RunWhoseJournalFailsStopsBeforeTheCommit)
{
    Install("a.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("b.dll", {Old, New}));  // not installed: the first run fails
    UseSection("bak", entries);
    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::VersionNotAccepted);
    // The next run keeps this scratch folder; its journal's name is taken.
    const std::string scratch = run_.Folders[0].ScratchFolder;
    MakeParentFolders(scratch + "\\QRVJRNL.TMP\\x");
    ASSERT_TRUE(IsDirectory(scratch + "\\QRVJRNL.TMP"));
    Install("b.dll", Old);
    ResetLog();
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::ScratchFolderDenied);
    EXPECT_THAT(LogText(), HasSubstr("當建立供新檔案暫時存放的子資料夾時遭拒"));
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(Content("b.dll"), Old);
    RemoveFolder(scratch + "\\QRVJRNL.TMP");

    // A journal that does not take the commit mark.
    ASSERT_EQ(BeginJournals(run_), ResultCode::Ok);
    {
        const HeldFile holder(run_.Folders[0].JournalPath, 0);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(MarkJournalsCommitted(run_), ResultCode::DiskFull);
    }
    EndJournals(run_);
}

// Finishing a killed run forward moves only what that run staged: an
// optional file it passed over keeps its older backup copy in the backup
// folder.
TEST_F(ApplyRuns, InterruptedRunIsFinishedOnlyForTheFilesItStaged)
{
    constexpr uint8_t Optional = 0x02;
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    AddPatched(entries, PatchedChain("opt.dll", {Old, New}, 0, Optional));  // not installed
    UseSection("bak", entries);
    Install("a.dll", Old);
    Install("bak\\opt.dll", "a copy from an earlier upgrade");
    Install("PATCH0.TMP\\a.dll", New);
    Install("PATCH0.TMP\\QRVJRNL.TMP", KilledRunJournal("COMMIT\n"));

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_THAT(LogText(), HasSubstr("接續完成"));
    EXPECT_EQ(Content("a.dll"), New);
    EXPECT_EQ(Content("bak\\a.dll"), Old);
    EXPECT_EQ(Content("bak\\opt.dll"), "a copy from an earlier upgrade");
    EXPECT_EQ(Entries(), (Names{"a.dll", "bak"}));
}

TEST_F(ApplyRuns, InterruptedRollbackMovesNothingOutsideTheFolder)
{
    Install("a.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    UseSection("bak", entries);
    // A journal whose commit claims to have brought a.dll from elsewhere.
    const std::string outside = work_.Join("taken.dll");
    Install("PATCH0.TMP\\QRVJRNL.TMP",
            KilledRunJournal("COMMIT\nMOVE\n" + outside + "\n" + Installed("a.dll") + "\nROLLBACK\n"));

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_THAT(LogText(), HasSubstr("在還原時中斷"));
    EXPECT_EQ(GetFileAttributesA(outside.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Content("a.dll"), New);
    EXPECT_EQ(Content("bak\\a.dll"), Old);
}

namespace {

// Versions of two files, each its own text.
constexpr char A1[] = "a.txt as version one has it";
constexpr char A2[] = "a.txt as version two has it, longer";
constexpr char A3[] = "a.txt as version three has it, longer still";
constexpr char B1[] = "b.dll of version one";
constexpr char B2[] = "b.dll of version two, a little longer";
constexpr char B3[] = "b.dll of version three, longer than both";

using Files = std::vector<std::pair<std::string, std::string>>;

// Upgrade A: a.txt and b.dll from version one to two.
ByteVector UpgradeA()
{
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.txt", {A1, A2}));
    AddPatched(entries, PatchedChain("b.dll", {B1, B2}));
    return entries;
}

}  // namespace

// Upgrade A killed in its commit (a.txt new, b.dll old, b.dll's new version
// staged), and the folder changed before A starts again: a newer upgrade
// went around it (an applier from before runs refused to), or the old
// version was installed again (the installer leaves the folders it does not
// know). Finished forward, A would mix versions and call it a success; its
// journal is dropped with its staged files instead, and the run goes by
// what is installed.
TEST_F(ApplyRuns, InterruptedRunOverAFolderChangedSinceIsDroppedNotFinished)
{
    const std::string moves = "MOVE\n" + Installed("a.txt") + "\n" + Installed("BACKUP\\a.txt") + "\nMOVE\n" +
                              Installed("PATCH0.TMP\\a.txt") + "\n" + Installed("a.txt") + "\n";
    struct Case {
        const char* What;
        Files Folder;           // besides the journal
        std::string Items;      // the journal's, after its head
        ResultCode Result;
        Files After;
        const char* Changed;    // the file the log names
    } const cases[] = {
        {"a newer upgrade went around it",
         {{"a.txt", A3}, {"b.dll", B3}, {"BACKUP\\a.txt", A2}, {"BACKUP\\b.dll", B1}, {"PATCH0.TMP\\b.dll", B2}},
         "COMMIT\n" + moves,
         ResultCode::VersionNotAccepted,
         {{"a.txt", A3}, {"b.dll", B3}, {"BACKUP\\a.txt", A2}, {"BACKUP\\b.dll", B1}},
         "a.txt"},
        {"the old version was installed again",
         {{"a.txt", A1}, {"b.dll", B1}, {"BACKUP\\a.txt", A1}, {"PATCH0.TMP\\b.dll", B2}},
         "COMMIT\n" + moves,
         ResultCode::Ok,
         {{"a.txt", A2}, {"b.dll", B2}, {"BACKUP\\a.txt", A1}, {"BACKUP\\b.dll", B1}},
         "a.txt"},
        // Killed before its first move, b.dll having been new already.
        {"a file it found new is old again",
         {{"a.txt", A1}, {"b.dll", B1}, {"PATCH0.TMP\\a.txt", A2}},
         "COMMIT\n",
         ResultCode::Ok,
         {{"a.txt", A2}, {"b.dll", B2}, {"BACKUP\\a.txt", A1}, {"BACKUP\\b.dll", B1}},
         "b.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        RemoveTree(target_.Path());
        ASSERT_TRUE(CreateDirectoryA(target_.Path().c_str(), nullptr));
        ResetLog();
        UseSection("BACKUP", UpgradeA());
        for (const auto& [name, content] : c.Folder) Install(name, content);
        Install("PATCH0.TMP\\QRVJRNL.TMP", KilledRunJournal(c.Items));

        EXPECT_EQ(ExecuteApplyRun(run_), c.Result);
        EXPECT_THAT(LogText(), HasSubstr("此資料夾中的 \"" + std::string(c.Changed) + "\" 已被更改"));
        EXPECT_THAT(LogText(), Not(HasSubstr("接續完成")));
        for (const auto& [name, content] : c.After) EXPECT_EQ(Content(name), content) << name;
        EXPECT_EQ(Entries(), (Names{"BACKUP", "a.txt", "b.dll"}));
        EXPECT_EQ(Entries("BACKUP"), (Names{"a.txt", "b.dll"}));
    }
}

// The same killed commit with the folder as A left it: a.txt that A moved
// and b.dll that it is about to replace are what it expects, and it is
// finished forward.
TEST_F(ApplyRuns, InterruptedRunOverTheFolderItLeftIsFinished)
{
    UseSection("BACKUP", UpgradeA());
    Install("a.txt", A2);
    Install("b.dll", B1);
    Install("BACKUP\\a.txt", A1);
    Install("PATCH0.TMP\\b.dll", B2);
    Install("PATCH0.TMP\\QRVJRNL.TMP",
            KilledRunJournal("COMMIT\nMOVE\n" + Installed("a.txt") + "\n" + Installed("BACKUP\\a.txt") + "\nMOVE\n" +
                             Installed("PATCH0.TMP\\a.txt") + "\n" + Installed("a.txt") + "\n"));
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_THAT(LogText(), HasSubstr("接續完成"));
    EXPECT_THAT(LogText(), Not(HasSubstr("已被更改")));
    EXPECT_EQ(Content("a.txt"), A2);
    EXPECT_EQ(Content("b.dll"), B2);
    EXPECT_EQ(Content("BACKUP\\b.dll"), B1);
    EXPECT_EQ(Entries(), (Names{"BACKUP", "a.txt", "b.dll"}));
}

// Another package's journal that took the commit mark and was not rolled
// back will move files when that package runs again: a run of this one
// refuses (1618) and changes nothing. One killed in its check pass, or
// rolled back, moves nothing more, and the run goes on beside it.
TEST_F(ApplyRuns, AnotherPackagesUnfinishedCommitStopsTheRun)
{
    UseSection("BACKUP", UpgradeA());
    const std::string moves = "MOVE\n" + Installed("a.txt") + "\n" + Installed("BACKUP\\a.txt") + "\n";
    struct Case {
        const char* What;
        std::string Items;
        ResultCode Result;
    } const cases[] = {
        {"killed in its commit", "COMMIT\n" + moves, ResultCode::OtherUpgradeUnfinished},
        {"killed in its rollback", "COMMIT\n" + moves + "ROLLBACK\n", ResultCode::OtherUpgradeUnfinished},
        {"killed in its check pass", "", ResultCode::Ok},
        {"rolled back", "COMMIT\n" + moves + "ROLLBACK\nROLLED BACK\n", ResultCode::Ok},
    };
    ByteVector entries;  // upgrade B: versions one and two to three
    AddPatched(entries, PatchedChain("a.txt", {A1, A2, A3}));
    AddPatched(entries, PatchedChain("b.dll", {B1, B2, B3}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        RemoveTree(target_.Path());
        ASSERT_TRUE(CreateDirectoryA(target_.Path().c_str(), nullptr));
        ResetLog();
        UseSection("BACKUP", UpgradeA());
        const std::string journalOfA = KilledRunJournal(c.Items);
        UseSection("BACKUP", entries);
        Install("a.txt", A1);
        Install("b.dll", B1);
        Install("PATCH0.TMP\\a.txt", A2);
        Install("PATCH0.TMP\\b.dll", B2);
        Install("PATCH0.TMP\\QRVJRNL.TMP", journalOfA);
        const std::vector<std::string> before = Tree();
        const std::vector<std::string> journaled = Tree("PATCH0.TMP");

        EXPECT_EQ(ExecuteApplyRun(run_), c.Result);
        if (c.Result == ResultCode::Ok) {
            EXPECT_EQ(Content("a.txt"), A3);
            EXPECT_EQ(Content("b.dll"), B3);
            EXPECT_EQ(Tree("PATCH0.TMP"), journaled);
            continue;
        }
        EXPECT_EQ(ExitCodeOf(c.Result), ExitCode::Busy);
        EXPECT_THAT(LogText(), HasSubstr("此資料夾中有另一個升級檔中斷而尚未完成的升級作業"));
        EXPECT_THAT(LogText(), Not(HasSubstr("仍是原來的版本")));
        EXPECT_EQ(Tree(), before);
    }
}

namespace {

// Holds a folder's claim from a thread of its own, as another run would:
// a claim is a mutex, and the thread that owns one may take it again.
class ClaimHolder {
public:
    explicit ClaimHolder(const std::string& name)
    {
        thread_ = std::thread([this, name] {
            HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
            held_.set_value(mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS);
            letGo_.get_future().wait();
            // Not released: the claim of a run that was killed.
            if (mutex != nullptr) CloseHandle(mutex);
        });
        heldNow_ = held_.get_future().get();
    }
    ClaimHolder(const ClaimHolder&) = delete;
    ClaimHolder& operator=(const ClaimHolder&) = delete;
    ~ClaimHolder()
    {
        letGo_.set_value();
        thread_.join();
    }
    bool Held() const { return heldNow_; }

private:
    std::promise<bool> held_;
    std::promise<void> letGo_;
    bool heldNow_ = false;
    std::thread thread_;
};

}  // namespace

// A folder that another run holds, under any spelling of its name, is left
// alone: the run says so and looks at nothing (1618). Once the holder is
// gone, even without letting go, as a killed run's, the run goes ahead.
TEST_F(ApplyRuns, FolderHeldByAnotherRunIsLeftAlone)
{
    Install("a.dll", Old);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    UseSection("bak", entries);
    char shortPath[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA(target_.Path().c_str(), shortPath, MAX_PATH), 0u);
    std::string upper = target_.Path();
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (const std::string& spelling : {target_.Path(), target_.Path() + "\\", std::string(shortPath), upper}) {
        SCOPED_TRACE(spelling);
        ResetLog();
        const ClaimHolder holder("Global\\" + FolderClaimName(spelling));
        ASSERT_TRUE(holder.Held());
        const std::vector<std::string> before = Tree();
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::FolderBeingUpgraded);
        EXPECT_EQ(ExitCodeOf(ResultCode::FolderBeingUpgraded), ExitCode::Busy);
        EXPECT_THAT(LogText(), HasSubstr("另一個升級程式正在更新此資料夾"));
        EXPECT_THAT(LogText(), Not(HasSubstr("仍是原來的版本")));
        EXPECT_EQ(Tree(), before);
    }
    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(Content("a.dll"), New);
}
