// Commit, rollback and clean-up through whole apply runs: new files in place
// with their times, old and retired files in the backup folder, the scratch
// folder gone; a failed commit undoes exactly what it moved.
#include <gmock/gmock.h>

#include "base/session.h"
#include "engine/apply_run.h"
#include "engine/check_pass.h"
#include "engine/commit.h"
#include "engine/folder_resolution.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "messages/output_log.h"
#include "package/entry_names.h"
#include "support/file_ops.h"
#include "tests/engine/engine_fixture.h"
#include "tests/tools/test_files.h"

using ::testing::HasSubstr;

namespace {

// DOS times count seconds in steps of two, so these use even seconds and can be compared exactly
// after being written to a file and read back. The three differ, so an entry given another's time
// shows.
constexpr uint32_t TimeA = DosTime(2021, 6, 15, 10, 30, 20);
constexpr uint32_t TimeB = DosTime(2019, 1, 2, 3, 4, 6);
constexpr uint32_t TimeC = DosTime(2020, 12, 31, 23, 59, 58);

constexpr char A1[] = "alpha library, first edition, same tail";
constexpr char A2[] = "alpha library, second edition, same tail";
constexpr char B0[] = "beta module 0.9 build";
constexpr char B1[] = "beta module 1.0 build";
constexpr char B2[] = "beta module 2.0 build, bigger";

using Names = std::vector<std::string>;

// The folder's entries without the scratch folder, which a failed check pass
// leaves behind when it staged nothing.
Names WithoutScratch(Names names)
{
    // The prefix test is case-sensitive and drops any name that starts with PATCH, so a test that
    // installs such a file itself cannot look for it in this list.
    std::erase_if(names, [](const std::string& name) { return name.starts_with("PATCH"); });
    return names;
}

class Commit : public EngineTest {
protected:
    // a.dll patched, sub\b.dll patched along a chain started in its middle,
    // c.txt added, d.txt retired, e.txt retired though already gone.
    void UseFullPackage()
    {
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {A1, A2}, TimeA));
        // InstallOldVersion puts B1 in place, the second variant of this chain, so the step from
        // B0 is skipped and one step leads to B2.
        AddPatched(entries, PatchedChain("sub\\b.dll", {B0, B1, B2}, TimeB));
        AddAdded(entries, "c.txt", "added file", TimeC);
        AddRemoved(entries, "d.txt");
        AddRemoved(entries, "e.txt");
        UseSection("bak", entries);
    }
    void InstallOldVersion()
    {
        Install("a.dll", A1);
        Install("sub\\b.dll", B1);
        Install("d.txt", "retire me");
    }
};

}  // namespace

// A move whose journal line does not reach the disk is not made: the
// journal would not know of it, and a run killed after it would be finished
// without it. The commit stops there, saying why the line failed.
TEST_F(Commit, MoveWhoseJournalLineFailsIsNotMade)
{
    InstallOldVersion();
    UseFullPackage();
    ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
    ASSERT_EQ(BeginJournals(run_), ResultCode::Ok);
    ASSERT_EQ(ForEachFolder(run_, BuildEntry, PassMode::StopAtFirstError), ResultCode::Ok);
    {
        // Another program holds the journal, letting it be read only.
        const HeldFile holder(run_.Folders[0].JournalPath, FILE_SHARE_READ);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(ForEachFolder(run_, CommitEntry, PassMode::StopAtFirstError), ResultCode::FileLocked);
    }
    EXPECT_EQ(Content("a.dll"), A1);
    EXPECT_EQ(Content("sub\\b.dll"), B1);
    EXPECT_EQ(Content("d.txt"), "retire me");
    EXPECT_FALSE(FileExists(Installed("bak\\a.dll")));
    (void)ForEachFolder(run_, CleanUpEntry, PassMode::ContinueAfterError);
    EndJournals(run_);
}

TEST_F(Commit, NewFilesTakeTheirPlaceAndOldOnesGoToTheBackupFolder)
{
    InstallOldVersion();
    UseFullPackage();

    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(Content("a.dll"), A2);
    EXPECT_EQ(Content("sub\\b.dll"), B2);
    EXPECT_EQ(Content("c.txt"), "added file");
    EXPECT_EQ(LastWriteDosTime(Installed("a.dll")), TimeA);
    EXPECT_EQ(LastWriteDosTime(Installed("sub\\b.dll")), TimeB);
    EXPECT_EQ(LastWriteDosTime(Installed("c.txt")), TimeC);
    EXPECT_EQ(Content("bak\\a.dll"), A1);
    EXPECT_EQ(Content("bak\\sub\\b.dll"), B1);
    EXPECT_EQ(Content("bak\\d.txt"), "retire me");
    // No scratch folder, nothing retired left, nothing kept for a new name.
    EXPECT_EQ(Entries(), (Names{"a.dll", "bak", "c.txt", "sub"}));
    EXPECT_EQ(Entries("bak"), (Names{"a.dll", "d.txt", "sub"}));
    // The count is four, yet it is not the number of files in bak: the checks above find three
    // copies there, of a.dll, sub\b.dll and d.txt. c.txt had no predecessor and e.txt did not
    // exist.
    EXPECT_EQ(run_.BackupCount, 4);
}

TEST_F(Commit, SecondApplicationKeepsTheFirstBackups)
{
    InstallOldVersion();
    // This c.txt is not the package's, so the first run has to move it to bak before the added
    // file takes its name.
    Install("c.txt", "the user's own c.txt");
    UseFullPackage();
    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(Content("bak\\c.txt"), "the user's own c.txt");

    // An up-to-date file is not moved but still gets the entry's time.
    Install("a.dll", A2);
    ResetLog();
    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_THAT(LogText(), HasSubstr("正準備更新檔案 \"a.dll\":"));
    EXPECT_THAT(LogText(), HasSubstr("(檔案早已更新)"));
    EXPECT_EQ(Content("a.dll"), A2);
    EXPECT_EQ(LastWriteDosTime(Installed("a.dll")), TimeA);
    // Had the second run moved the up-to-date a.dll, this copy would now be A2 and the first
    // edition would be lost.
    EXPECT_EQ(Content("bak\\a.dll"), A1);
    EXPECT_EQ(Content("bak\\sub\\b.dll"), B1);
    // The added file is in place already: the user's own file that it
    // replaced stays the backup copy.
    EXPECT_EQ(Content("c.txt"), "added file");
    EXPECT_EQ(LastWriteDosTime(Installed("c.txt")), TimeC);
    EXPECT_EQ(Content("bak\\c.txt"), "the user's own c.txt");
    // The name and the note are matched together, since the note alone also appears for a.dll and
    // would prove nothing about c.txt.
    EXPECT_THAT(LogText(), HasSubstr("正準備更新檔案 \"c.txt\":           (檔案早已更新)"));
    EXPECT_EQ(Entries(), (Names{"a.dll", "bak", "c.txt", "sub"}));
}

TEST_F(Commit, FailedCommitRestoresWhatItMoved)
{
    Install("a.dll", A1);
    Install("r.txt", "retired");
    Install("z.dll", B1);
    Install("bak\\z.dll", "older copy that cannot be deleted");
    // The entry that fails comes last. By then a patched, an added and a retired file have gone
    // through the commit, so the rollback has one of each kind to undo.
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {A1, A2}, TimeA));
    AddAdded(entries, "n.txt", "new to the folder");
    AddRemoved(entries, "r.txt");
    AddPatched(entries, PatchedChain("z.dll", {B1, B2}));
    UseSection("bak", entries);
    const uint32_t timeBefore = LastWriteDosTime(Installed("a.dll"));

    {
        // FILE_SHARE_READ lets others read the file but not delete or rename it while the handle
        // is open. The commit therefore cannot clear the place that the old z.dll needs.
        const HeldFile holder(Installed("bak\\z.dll"), FILE_SHARE_READ);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::BackupInUse);
    }
    EXPECT_THAT(LogText(), HasSubstr("當存取以取代備份檔時遭拒。"));
    EXPECT_EQ(Content("a.dll"), A1);
    // The new version would carry TimeA, so the old time shows that a.dll came back with its own
    // time as well as its content.
    EXPECT_EQ(LastWriteDosTime(Installed("a.dll")), timeBefore);
    EXPECT_EQ(Content("r.txt"), "retired");
    EXPECT_EQ(Content("z.dll"), B1);
    // A file new to the folder goes too: the folder is the old version.
    EXPECT_EQ(Entries("bak"), (Names{"z.dll"}));
    EXPECT_EQ(Content("bak\\z.dll"), "older copy that cannot be deleted");
    EXPECT_EQ(Entries(), (Names{"a.dll", "bak", "r.txt", "z.dll"}));
    EXPECT_EQ(run_.BackupCount, 0);
}

TEST_F(Commit, RollbackAfterASecondApplicationLeavesUpToDateFilesAlone)
{
    Install("a.dll", A1);
    Install("x.txt", "x as installed");
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {A1, A2}));
    AddAdded(entries, "x.txt", "x as added");
    AddAdded(entries, "y.txt", "y as added");
    UseSection("bak", entries);
    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    ASSERT_EQ(Content("bak\\a.dll"), A1);

    // The changed y.txt is no longer up to date, so the second run has to move it to bak, where
    // the held copy blocks it. a.dll and x.txt come earlier in the package and have been dealt
    // with by then.
    Install("y.txt", "y as the user changed it");
    Install("bak\\y.txt", "a copy that cannot be deleted");
    {
        const HeldFile holder(Installed("bak\\y.txt"), FILE_SHARE_READ);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::BackupInUse);
    }
    // a.dll and x.txt were up to date and not moved: their older backup
    // copies stay put.
    EXPECT_EQ(Content("a.dll"), A2);
    // A rollback that went by the mere presence of a backup copy would put A1 back over the
    // up-to-date file; it has to go by what this run moved.
    EXPECT_EQ(Content("bak\\a.dll"), A1);
    EXPECT_EQ(Content("x.txt"), "x as added");
    EXPECT_EQ(Content("bak\\x.txt"), "x as installed");
    // y.txt could not be moved and is as it was.
    EXPECT_EQ(Content("y.txt"), "y as the user changed it");
    EXPECT_EQ(Content("bak\\y.txt"), "a copy that cannot be deleted");
    EXPECT_EQ(Entries(), (Names{"a.dll", "bak", "x.txt", "y.txt"}));
    EXPECT_EQ(Entries("bak"), (Names{"a.dll", "x.txt", "y.txt"}));
}

// A file's short (8.3) name is the same file to Windows: patching it by its
// long name and retiring it by its short one would lose the old version.
TEST_F(Commit, ShortNameOfAnotherEntrysFileIsRefusedBeforeAnythingHappens)
{
    Install("averylongfilename.txt", A1);
    char shortPath[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(Installed("averylongfilename.txt").c_str(), shortPath, MAX_PATH), 0u);
    const std::string shortName = std::string(shortPath).substr(std::string(shortPath).find_last_of('\\') + 1);
    // On a volume without short names the call gives the long name back, the two keys are equal
    // and the test stops here. The keys must differ, because then comparing names alone finds no
    // repeat and the refusal has to rest on the file itself.
    ASSERT_NE(NameKey(shortName), NameKey("averylongfilename.txt"));
    ByteVector entries;
    AddPatched(entries, PatchedChain("averylongfilename.txt", {A1, A2}));
    AddRemoved(entries, shortName);
    UseSection("bak", entries);

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::DamagedPackage);
    EXPECT_EQ(Content("averylongfilename.txt"), A1);
    EXPECT_EQ(WithoutScratch(Entries()), (Names{"averylongfilename.txt"}));
}

// Something in the place of a backup copy would make its move fail on every
// attempt: it has a message of its own, before anything changes, and is
// never taken for a file in use (which would ask for a restart each time).
TEST_F(Commit, BlockedBackupPathIsReportedBeforeAnythingChanges)
{
    struct Case {
        const char* What;
        const char* Blocker;  // a file, or a folder when it ends in "\\"
        const char* Name;     // the entry it blocks
    } const cases[] = {
        {"the backup folder is a file", "bak", "a.dll"},
        {"the copy's place is a folder", "bak\\a.dll\\", "a.dll"},
        {"a folder of the copy's path is a file", "bak\\sub", "sub\\b.dll"},
        {"a retired file's copy", "bak\\r.txt\\", "r.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ResetLog();
        Install("a.dll", A1);
        Install("sub\\b.dll", B1);
        Install("r.txt", "retire me");
        const std::string blocker = c.Blocker;
        if (blocker.ends_with("\\")) {
            MakeParentFolders(Installed(blocker + "x"));
        } else {
            Install(blocker, "in the way");
        }
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {A1, A2}));
        AddPatched(entries, PatchedChain("sub\\b.dll", {B1, B2}));
        AddRemoved(entries, "r.txt");
        UseSection("bak", entries);

        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::BackupBlocked);
        EXPECT_THAT(LogText(), HasSubstr("的舊檔存入備份資料夾，因為那裡已有同名的檔案或資料夾擋住"));
        EXPECT_THAT(LogText(), HasSubstr(std::string("\"") + c.Name + "\""));
        EXPECT_FALSE(Session.RestartPending);
        EXPECT_EQ(Content("a.dll"), A1);
        EXPECT_EQ(Content("sub\\b.dll"), B1);
        EXPECT_EQ(Content("r.txt"), "retire me");
        EXPECT_EQ(WithoutScratch(Entries()), (Names{"a.dll", "bak", "r.txt", "sub"}));
        if (blocker.ends_with("\\")) {
            RemoveFolder(Installed(blocker.substr(0, blocker.size() - 1)));
            RemoveFolder(Installed("bak"));
        } else {
            ASSERT_TRUE(DeleteForced(Installed(blocker)));
            RemoveFolder(Installed("bak"));
        }
    }
}

// A system file that is replaced stays a system file (with its hidden and
// read-only attributes); an ordinary one gets no attributes from its
// predecessor.
TEST_F(Commit, ReplacedSystemFileKeepsItsAttributes)
{
    constexpr DWORD System = FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    Install("a.dll", A1);
    Install("b.dll", B1);
    ASSERT_TRUE(SetFileAttributesA(Installed("a.dll").c_str(), System));
    // b.dll is hidden but not a system file, so it stands for the ordinary file whose attributes
    // are not carried over.
    ASSERT_TRUE(SetFileAttributesA(Installed("b.dll").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {A1, A2}, TimeA));
    AddPatched(entries, PatchedChain("b.dll", {B1, B2}));
    UseSection("bak", entries);

    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(Content("a.dll"), A2);
    EXPECT_EQ(GetFileAttributesA(Installed("a.dll").c_str()) & System, System);
    EXPECT_EQ(LastWriteDosTime(Installed("a.dll")), TimeA);
    EXPECT_EQ(GetFileAttributesA(Installed("b.dll").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // Windows refuses to delete a read-only file, so the attributes of the new a.dll and of its
    // backup copy are cleared to let the test's folder be removed later.
    for (const char* name : {"a.dll", "bak\\a.dll"}) ASSERT_TRUE(SetFileAttributesA(Installed(name).c_str(), 0));
}

TEST_F(Commit, UnsafeBackupFolderNameIsRefusedBeforeAnythingHappens)
{
    // Besides unsafe names, the engine's own: a backup folder that is the
    // scratch folder would take the staged files for older backup copies.
    for (const char* name : {"", ".", "..", "..\\outside", "C:\\abs", "\\root", "sub\\..\\..", "NUL", "com1.txt",
                             "PATCH0.TMP", "patch0.tmp", "PATCH1.TMP\\bak", "QRVTMP1.TMP", "qrvold.tmp"}) {
        // "sub\\..\\.." starts inside the target folder but ends above it, and NUL and com1.txt
        // are device names to Windows, the second despite its extension. "patch0.tmp" needs a
        // comparison that ignores case, and "PATCH1.TMP\\bak" one that looks at the folders in the
        // path.
        SCOPED_TRACE(name);
        ResetLog();
        Install("a.dll", A1);
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {A1, A2}));
        AddAdded(entries, "n.txt", "new");
        UseSection(name, entries);

        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::DamagedPackage);
        EXPECT_THAT(LogText(), HasSubstr("錯誤!! 升級檔已損壞!"));
        EXPECT_THAT(LogText(), ::testing::Not(HasSubstr("正準備更新檔案")));
        // The list is not passed through WithoutScratch: this refusal may not leave even a scratch
        // folder behind.
        EXPECT_EQ(Entries(), (Names{"a.dll"}));
        EXPECT_EQ(Content("a.dll"), A1);
    }
}

TEST_F(Commit, ReservedOrRepeatedEntryNamesAreRefusedBeforeAnythingHappens)
{
    struct Case {
        const char* What;
        void (*Entries)(ByteVector&);
    } const cases[] = {
        {"a name inside the scratch folder's place",
         [](ByteVector& e) { AddAdded(e, "PATCH0.TMP\\x.txt", "new"); }},
        {"an intermediate file's name, patched along a chain",
         [](ByteVector& e) { AddPatched(e, PatchedChain("QRVTMP1.TMP", {B0, B1, B2})); }},
        {"the other intermediate file's name, in another case",
         [](ByteVector& e) { AddPatched(e, PatchedChain("qrvtmp2.tmp", {B0, B1, B2})); }},
        {"a name inside the backup folder", [](ByteVector& e) { AddAdded(e, "BAK\\x.txt", "new"); }},
        {"the backup folder retired", [](ByteVector& e) { AddRemoved(e, "bak"); }},
        {"patched and retired", [](ByteVector& e) {
             AddPatched(e, PatchedChain("a.dll", {A1, A2}));
             AddRemoved(e, "A.DLL");
         }},
        {"patched and added", [](ByteVector& e) {
             AddPatched(e, PatchedChain("a.dll", {A1, A2}));
             AddAdded(e, "a.dll.", "the same name to Windows");
         }},
        {"added twice in a sub-folder", [](ByteVector& e) {
             AddAdded(e, "sub\\n.txt", "first");
             // This differs in letter case and in the separator. Windows takes "/" and "\\" alike
             // as separators, so both entries lead to one file.
             AddAdded(e, "SUB/N.TXT", "second");
         }},
        {"fullwidth letters in the other case", [](ByteVector& e) {
             AddAdded(e, "ａβ.txt", "first");
             // Folding only A to Z would see two names here: the pair differs in a fullwidth Latin
             // letter and a Greek one, and Windows ignores the case of those too.
             AddAdded(e, "ＡΒ.TXT", "second");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ResetLog();
        Install("a.dll", A1);
        // The files named by the chains exist with the content of the first variant, B0, so the
        // entries could find a source; the refusal has to come from the name.
        Install("QRVTMP1.TMP", B0);
        Install("qrvtmp2.tmp", B0);
        Install("bak\\a.dll", "older copy");
        ByteVector entries;
        c.Entries(entries);
        UseSection("bak", entries);

        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::DamagedPackage);
        EXPECT_THAT(LogText(), HasSubstr("錯誤!! 升級檔已損壞!"));
        EXPECT_EQ(WithoutScratch(Entries()), (Names{"QRVTMP1.TMP", "a.dll", "bak", "qrvtmp2.tmp"}));
        EXPECT_EQ(Entries("bak"), (Names{"a.dll"}));
        EXPECT_EQ(Content("a.dll"), A1);
        EXPECT_EQ(Content("QRVTMP1.TMP"), B0);
        EXPECT_EQ(Content("qrvtmp2.tmp"), B0);
        EXPECT_EQ(Content("bak\\a.dll"), "older copy");
        // Unlike in the test of backup folder names, a scratch folder may remain here, but nothing
        // may have been staged in it.
        for (const std::string& name : Entries()) {
            if (name.starts_with("PATCH")) {
                EXPECT_EQ(Entries(name), Names{}) << name;
            }
        }
    }
}

TEST_F(Commit, OnlyWhatThisRunStagedIsMovedAndNoneOfItMayGoMissing)
{
    Install("b.dll", B2);  // up to date: the check pass stages nothing for it
    Install("a.dll", A1);
    ByteVector entries;
    // b.dll comes before a.dll, so the commit has to get past the file it did not stage before it
    // meets the missing one.
    AddPatched(entries, PatchedChain("b.dll", {B1, B2}));
    AddPatched(entries, PatchedChain("a.dll", {A1, A2}));
    UseSection("bak", entries);
    ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
    ASSERT_EQ(ForEachFolder(run_, BuildEntry, PassMode::StopAtFirstError), ResultCode::Ok);
    const std::string scratch = run_.Folders[0].ScratchFolder;
    // Between the passes: a file this run did not make appears, and one it
    // made goes.
    Install(scratch.substr(target_.Path().size() + 1) + "\\b.dll", "not made by this run");
    ASSERT_TRUE(DeleteForced(scratch + "\\a.dll"));

    // The passes are called one by one here and not through ExecuteApplyRun, so the test itself
    // clears the count and the list of moves before the commit pass starts.
    run_.BackupCount = 0;
    run_.CommitMoves.clear();
    // b.dll is passed over and the stray file under its name is not used. a.dll was staged by this
    // run, so its absence is an error and not a sign that it was up to date.
    EXPECT_EQ(ForEachFolder(run_, CommitEntry, PassMode::StopAtFirstError), ResultCode::BadEntryPointer);
    (void)ForEachFolder(run_, RollbackEntry, PassMode::ContinueAfterError);
    EXPECT_EQ(Content("b.dll"), B2);
    EXPECT_EQ(Content("a.dll"), A1);
    EXPECT_FALSE(IsDirectory(Installed("bak")));
}

// A staged file changed after the check pass (another program, a failing
// disk) is never installed: the commit checks each one before it moves it.
TEST_F(Commit, StagedFileChangedSinceTheCheckPassIsNotInstalled)
{
    // Writing "ALPHA" for "alpha" keeps the size, so that case can be caught by the content but
    // not by the length; the emptied file differs in both.
    struct Case {
        const char* What;
        const char* Name;
        const char* Content;
    } const cases[] = {
        {"patched file emptied", "a.dll", ""},
        {"patched file rewritten, same size", "a.dll", "ALPHA library, second edition, same tail"},
        {"added file rewritten", "n.txt", "new to the folder, changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Install("a.dll", A1);
        ByteVector entries;
        // n.txt comes first, so in the a.dll cases it has already been committed when the failure
        // comes. The rollback must take it out again, as the list at the end shows.
        AddAdded(entries, "n.txt", "new to the folder");
        AddPatched(entries, PatchedChain("a.dll", {A1, A2}));
        UseSection("bak", entries);
        ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
        ASSERT_EQ(ForEachFolder(run_, BuildEntry, PassMode::StopAtFirstError), ResultCode::Ok);
        const std::string scratch = run_.Folders[0].ScratchFolder;
        // Install takes a name relative to the target folder, so the target's path and one
        // separator are cut from the scratch path, which leaves for example PATCH0.TMP\a.dll.
        Install(scratch.substr(target_.Path().size() + 1) + "\\" + c.Name, c.Content);

        run_.BackupCount = 0;
        run_.CommitMoves.clear();
        EXPECT_EQ(ForEachFolder(run_, CommitEntry, PassMode::StopAtFirstError), ResultCode::ChecksumMismatch);
        (void)ForEachFolder(run_, RollbackEntry, PassMode::ContinueAfterError);
        (void)ForEachFolder(run_, CleanUpEntry, PassMode::ContinueAfterError);
        EXPECT_EQ(Content("a.dll"), A1);
        EXPECT_EQ(WithoutScratch(Entries()), (Names{"a.dll"}));
        RemoveFolder(scratch);
    }
}

TEST_F(Commit, FoldersThatRetiringEmptiedGoAndARollbackMakesThemAgain)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "rolled back" : "applied");
        Install("loc\\de\\x.txt", "x");
        Install("loc\\fr\\y.txt", "y");
        // keep holds k.txt besides the retired file, so it must stay, while loc loses both its
        // sub-folders and must go with them.
        Install("keep\\k.txt", "k");
        Install("keep\\gone.txt", "g");
        Install("z.dll", B1);
        Install("bak\\z.dll", "older copy");
        (void)CreateFolder(Installed("empty"));  // empty before the run: not ours to remove
        ASSERT_TRUE(IsDirectory(Installed("empty")));
        ByteVector entries;
        AddRemoved(entries, "loc\\de\\x.txt");
        AddRemoved(entries, "loc\\fr\\y.txt");
        AddRemoved(entries, "keep\\gone.txt");
        AddPatched(entries, PatchedChain("z.dll", {B1, B2}));
        UseSection("bak", entries);

        if (fails) {
            const HeldFile holder(Installed("bak\\z.dll"), FILE_SHARE_READ);
            ASSERT_TRUE(holder.Held());
            EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::BackupInUse);
            EXPECT_EQ(Content("loc\\de\\x.txt"), "x");
            EXPECT_EQ(Content("loc\\fr\\y.txt"), "y");
            EXPECT_EQ(Content("keep\\gone.txt"), "g");
            EXPECT_EQ(Entries(), (Names{"bak", "empty", "keep", "loc", "z.dll"}));
        } else {
            ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
            EXPECT_EQ(Entries(), (Names{"bak", "empty", "keep", "z.dll"}));
            EXPECT_EQ(Entries("keep"), (Names{"k.txt"}));
            EXPECT_EQ(Content("bak\\loc\\de\\x.txt"), "x");
            EXPECT_EQ(Content("bak\\loc\\fr\\y.txt"), "y");
            for (const char* path : {"bak\\loc\\de\\x.txt", "bak\\loc\\fr\\y.txt", "bak\\keep\\gone.txt", "bak\\z.dll"}) {
                ASSERT_TRUE(DeleteForced(Installed(path))) << path;
            }
            // The deepest folders come first, so that each one is empty when its turn comes:
            // bak\loc can go once de and fr are gone.
            for (const char* folder : {"bak\\loc\\de", "bak\\loc\\fr", "bak\\loc", "bak\\keep", "bak"}) {
                RemoveFolder(Installed(folder));
            }
        }
    }
}

TEST_F(Commit, OlderBackupCopiesSurviveARollbackAndGoOnlyAfterSuccess)
{
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "rolled back" : "applied");
        Install("a.dll", A1);
        Install("bak\\a.dll", "older copy of a");
        Install("r.txt", "retired");
        Install("bak\\r.txt", "older copy of r");
        Install("z.dll", B1);
        Install("bak\\z.dll", "older copy of z");
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {A1, A2}));
        AddRemoved(entries, "r.txt");
        // z.dll fails last, after a.dll and r.txt were moved, so their older copies must still
        // exist somewhere at that point. Deleting them at the time of the move would leave the
        // rollback nothing to restore.
        AddPatched(entries, PatchedChain("z.dll", {B1, B2}));
        UseSection("bak", entries);

        if (fails) {
            const HeldFile holder(Installed("bak\\z.dll"), FILE_SHARE_READ);
            ASSERT_TRUE(holder.Held());
            EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::BackupInUse);
            EXPECT_EQ(Content("a.dll"), A1);
            EXPECT_EQ(Content("r.txt"), "retired");
            EXPECT_EQ(Content("bak\\a.dll"), "older copy of a");
            EXPECT_EQ(Content("bak\\r.txt"), "older copy of r");
        } else {
            ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
            EXPECT_EQ(Content("a.dll"), A2);
            EXPECT_EQ(Content("bak\\a.dll"), A1);
            EXPECT_EQ(Content("bak\\r.txt"), "retired");
        }
        EXPECT_EQ(Content("bak\\z.dll"), fails ? "older copy of z" : B1);
        // Nothing kept aside is left over: no scratch folder stays.
        EXPECT_EQ(Entries(), fails ? (Names{"a.dll", "bak", "r.txt", "z.dll"}) : (Names{"a.dll", "bak", "z.dll"}));
        // Both rounds end with the same three names in bak, so it is the contents checked above
        // that tell them apart.
        EXPECT_EQ(Entries("bak"), (Names{"a.dll", "r.txt", "z.dll"}));
    }
}
