// Upgrades by the real applier, seen as a person sees them: packages made
// from real files, run at start-up and again from the window, then the
// installed folder, its backup copies, file times and the output list.
#include <windows.h>

#include "builder/writing/stream_writer.h"
#include "support/handles_win32.h"
#include "tests/e2e/upgrade_fixture.h"

using namespace logline;

namespace {

const std::string Old = "the installed version of the file";
const std::string New = "the new version of the file, as built";

// Message 33 after 31: a required file that cannot be built.
const std::string RequiredFailed = "錯誤!! 無法建立新檔，缺少該檔便沒辦法順利完成。" + Blanks(27);
// Message 32 after 31: an optional one.
const std::string OptionalWarning = "警告!! 無法建立新檔，但即使缺少該檔照樣可以順利完成。" + Blanks(22);
// Message 8 after a finished line: a line break, then a word too long to
// share a line.
const Lines BackupInUse = {
    "",
    "錯誤!! ",
    "當存取以取代備份檔時遭拒。可能您企圖覆寫正在使用的檔案，請關閉所有程式或重新開機確保該檔未使用，"
    "然後再次升級套用!" +
        Blanks(95),
};
// Message 52 after message 33 names the file that matched no version.
const Lines NotAccepted(const std::string& name)
{
    return {"", "錯誤!! 此資料夾中的 \"" + name + "\" ", "不是此升級檔所能更新的版本，因此無法套用升級檔。"};
}
// Message 13; it leaves the log's column at 83.
const std::string Stopped = "注意!! 遭使用者中斷。所有更換作業並未完成，升級檔也未套應用:" + Blanks(23);

Lines Join(Lines lines, const Lines& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Four versions of a program, each an edit of the one before.
struct Versions {
    std::string V1 = SampleContent(1, 6000);
    std::string V2 = V1.substr(0, 2000) + "inserted in version two" + V1.substr(2000);
    std::string V3 = V2.substr(0, 4000) + SampleContent(3, 700) + V2.substr(4500);
    std::string V4 = "version four starts here" + V3 + SampleContent(4, 300);
};

// The sample programs' contents are compared with ==, so that a failure
// shows the expression instead of kilobytes of bytes.
class UpgradeRun : public UpgradeTest {
protected:
    // The package of the main scenario: a chain of three variants of which
    // the installed file matches the middle one, a file in a sub-folder, an
    // added file and a removed one.
    static constexpr uint32_t MainTime = DosTime(2023, 4, 5, 6, 7, 8);
    static constexpr uint32_t LibTime = DosTime(2022, 12, 31, 23, 59, 58);
    static constexpr uint32_t AddedTime = DosTime(2020, 1, 1, 0, 0, 0);
    const Versions main_;
    const std::string libOld_ = SampleContent(11, 3000);
    const std::string libNew_ = libOld_.substr(0, 1000) + "patched" + libOld_.substr(1200);

    void InstallOldVersion() const
    {
        Install("main.exe", main_.V2);
        Install("sub\\lib.dll", libOld_);
        Install("old.txt", "retired by the upgrade");
        Install("keep.txt", "not in the package");
    }
    std::string MainPackage()
    {
        ByteVector entries;
        AddPatched(entries, PatchedChain("main.exe", {main_.V1, main_.V2, main_.V3, main_.V4}, MainTime));
        AddPatched(entries, PatchedChain("sub\\lib.dll", {libOld_, libNew_}, LibTime));
        AddAdded(entries, "added.txt", "added by the upgrade", AddedTime);
        AddRemoved(entries, "old.txt");
        return MakeApplier("upgrade.exe", UserFolderData("BACKUP", entries));
    }
    void ExpectNewVersion() const
    {
        EXPECT_TRUE(Content("main.exe") == main_.V4);
        EXPECT_EQ(TimeOf("main.exe"), MainTime);
        EXPECT_TRUE(Content("sub\\lib.dll") == libNew_);
        EXPECT_EQ(TimeOf("sub\\lib.dll"), LibTime);
        EXPECT_EQ(Content("added.txt"), "added by the upgrade");
        EXPECT_EQ(TimeOf("added.txt"), AddedTime);
        EXPECT_EQ(Content("keep.txt"), "not in the package");
        // The scratch folder is gone, the retired file too.
        EXPECT_EQ(Entries(), (Lines{"BACKUP", "added.txt", "keep.txt", "main.exe", "sub"}));
        EXPECT_EQ(Entries("sub"), (Lines{"lib.dll"}));
        // The replaced and retired files keep their old times in the backup.
        EXPECT_TRUE(Content("BACKUP\\main.exe") == main_.V2);
        EXPECT_EQ(TimeOf("BACKUP\\main.exe"), InstalledTime);
        EXPECT_TRUE(Content("BACKUP\\sub\\lib.dll") == libOld_);
        EXPECT_EQ(TimeOf("BACKUP\\sub\\lib.dll"), InstalledTime);
        EXPECT_EQ(Content("BACKUP\\old.txt"), "retired by the upgrade");
    }
    void ExpectOldVersion() const
    {
        EXPECT_TRUE(Content("main.exe") == main_.V2);
        EXPECT_EQ(TimeOf("main.exe"), InstalledTime);
        EXPECT_TRUE(Content("sub\\lib.dll") == libOld_);
        EXPECT_EQ(TimeOf("sub\\lib.dll"), InstalledTime);
        EXPECT_EQ(Content("old.txt"), "retired by the upgrade");
        EXPECT_EQ(Content("keep.txt"), "not in the package");
    }
    // After a failed run the user may pick another folder and apply again.
    void ExpectReadyForAnotherAttempt(HWND window) const
    {
        const driver::Control apply = ControlOf(window, ApplyButton);
        EXPECT_TRUE(apply.Visible && apply.Enabled);
        EXPECT_TRUE(ControlOf(window, BrowseButton).Enabled);
        EXPECT_TRUE(ControlOf(window, TargetField).Enabled);
    }
};

TEST_F(UpgradeRun, AppliesEveryKindOfEntryAndThenFindsItUpToDate)
{
    InstallOldVersion();
    const std::string applier = MainPackage();

    HWND window = StartUpgrade(applier, App());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LogLines(window), (Lines{
                                    Checking,
                                    "",
                                    File("main.exe", Done),
                                    File("sub\\lib.dll", Done),
                                    File("added.txt", Done),
                                    "",
                                    Applied,
                                }));
    ExpectNewVersion();
    // Applied: Apply is hidden for good, the target can no longer be changed.
    EXPECT_FALSE(ControlOf(window, ApplyButton).Visible);
    EXPECT_FALSE(ControlOf(window, BrowseButton).Enabled);
    const driver::Control field = ControlOf(window, TargetField);
    EXPECT_FALSE(field.Enabled);
    EXPECT_EQ(field.Text, App());

    // The same package again, from the same window: Alt+a still works. The
    // patched files and the added one are up to date and keep their backups
    // (the added file had none); their times are set again.
    ASSERT_TRUE(SetLastWriteDosTime(Installed("main.exe"), InstalledTime));
    const Lines again = {
        Checking,
        "",
        File("main.exe", UpToDate),
        File("sub\\lib.dll", UpToDate),
        File("added.txt", UpToDate),
        "",
        Applied,
    };
    ASSERT_TRUE(PressAltA(window));
    EXPECT_EQ(LogLines(window), again);
    ExpectNewVersion();
    EXPECT_EQ(Entries("BACKUP"), (Lines{"main.exe", "old.txt", "sub"}));
    CloseWindow(window);

    // And once more as a new program.
    window = StartUpgrade(applier, App());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LogLines(window), again);
    ExpectNewVersion();
    CloseWindow(window);
}

TEST_F(UpgradeRun, SourceThatMatchesNothing)
{
    // The installed file is a version that the package does not know.
    struct Case {
        const char* What;
        uint8_t Flags;
        Lines Log;
        bool Applied;
    } const cases[] = {
        {"required", 0,
         Join(Join({Checking, "", File("mine.dll", NoSource), RequiredFailed}, NotAccepted("mine.dll")), {"", Unchanged}),
         false},
        {"optional", OptionalFlag,
         {Checking, "", File("mine.dll", NoSource), OptionalWarning, File("a.dll", Done), "", Applied},
         true},
        {"optional and quiet", OptionalFlag | QuietFlag,
         {Checking, "", File("mine.dll", NoSource), File("a.dll", Done), "", Applied},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearInstalled();
        Install("mine.dll", "changed by the user");
        Install("a.dll", Old);
        // An old copy of the file in the backup folder does not match either.
        Install("BACKUP\\mine.dll", "also not a version of the package");
        ByteVector entries;
        AddPatched(entries, PatchedChain("mine.dll", {"version 1", "version 2"}, 0, c.Flags));
        AddPatched(entries, PatchedChain("a.dll", {Old, New}));
        HWND window = StartUpgrade(MakeApplier("upgrade.exe", UserFolderData("BACKUP", entries)), App());
        ASSERT_NE(window, nullptr);

        EXPECT_EQ(LogLines(window), c.Log);
        EXPECT_EQ(Content("mine.dll"), "changed by the user");
        EXPECT_EQ(Content("a.dll"), c.Applied ? New : Old);
        EXPECT_EQ(Entries(), (Lines{"BACKUP", "a.dll", "mine.dll"}));
        EXPECT_EQ(Entries("BACKUP"), c.Applied ? (Lines{"a.dll", "mine.dll"}) : (Lines{"mine.dll"}));
        EXPECT_EQ(ControlOf(window, ApplyButton).Visible, !c.Applied);
        CloseWindow(window, c.Applied ? 0 : 1605);
    }
}

TEST_F(UpgradeRun, RebuiltFileThatDiffersFromTheNewVersionChangesNothing)
{
    Install("b.dll", Old);
    Install("a.dll", Old);
    // The streams make a file of the right size but other bytes.
    std::string wrong = New;
    wrong[5] ^= 0x20;
    PatchedFileFields mismatching = PatchedChain("a.dll", {Old, wrong});
    mismatching.NewCrc = Crc32Of(Bytes(New));
    ByteVector entries;
    AddPatched(entries, PatchedChain("b.dll", {Old, New}));
    AddPatched(entries, mismatching);

    HWND window = StartUpgrade(MakeApplier("upgrade.exe", UserFolderData("BACKUP", entries)), App());
    ASSERT_NE(window, nullptr);
    // Message 12 continues the open line of the file and wraps.
    EXPECT_EQ(LogLines(window), (Lines{
                                    Checking,
                                    "",
                                    File("b.dll", Done),
                                    File("a.dll") + "錯誤!! 內部檔案核對值不符，請與 Quorvel ",
                                    "作者聯繫!" + Blanks(21),
                                    Unchanged,
                                }));
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(Content("b.dll"), Old);
    EXPECT_EQ(Entries(), (Lines{"a.dll", "b.dll"}));
    ExpectReadyForAnotherAttempt(window);
    CloseWindow(window, 1603);
}

TEST_F(UpgradeRun, FailureInTheCommitPassRollsEverythingBack)
{
    InstallOldVersion();
    Install("z.dll", Old);
    // An older backup copy that another program holds cannot be replaced.
    Install("BACKUP\\z.dll", "a copy from an earlier upgrade");
    ASSERT_TRUE(SetFileAttributesA(Installed("BACKUP\\z.dll").c_str(), FILE_ATTRIBUTE_READONLY));
    const HeldFile held(Installed("BACKUP\\z.dll"), FILE_SHARE_READ);
    ASSERT_TRUE(held.Held());

    ByteVector entries;
    AddPatched(entries, PatchedChain("main.exe", {main_.V1, main_.V2, main_.V3, main_.V4}, MainTime));
    AddPatched(entries, PatchedChain("sub\\lib.dll", {libOld_, libNew_}, LibTime));
    AddAdded(entries, "added.txt", "added by the upgrade", AddedTime);
    AddRemoved(entries, "old.txt");
    AddPatched(entries, PatchedChain("z.dll", {Old, New}));
    HWND window = StartUpgrade(MakeApplier("upgrade.exe", UserFolderData("BACKUP", entries)), App());
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(LogLines(window), Join(
                                    {
                                        Checking,
                                        "",
                                        File("main.exe", Done),
                                        File("sub\\lib.dll", Done),
                                        File("added.txt", Done),
                                        File("z.dll", Done),
                                    },
                                    Join(BackupInUse, {Unchanged})));
    // Every file moved before the failure is back, with its old time; the
    // added file is gone again.
    ExpectOldVersion();
    EXPECT_EQ(Content("z.dll"), Old);
    EXPECT_EQ(Entries(), (Lines{"BACKUP", "keep.txt", "main.exe", "old.txt", "sub", "z.dll"}));
    EXPECT_EQ(Entries("sub"), (Lines{"lib.dll"}));
    EXPECT_EQ(Entries("BACKUP"), (Lines{"z.dll"}));
    EXPECT_EQ(Content("BACKUP\\z.dll"), "a copy from an earlier upgrade");
    ExpectReadyForAnotherAttempt(window);
    CloseWindow(window, 1603);
}

TEST_F(UpgradeRun, RollbackAfterASecondApplicationLeavesUpToDateFilesAlone)
{
    InstallOldVersion();
    ByteVector entries;
    AddPatched(entries, PatchedChain("main.exe", {main_.V1, main_.V2, main_.V3, main_.V4}, MainTime));
    AddPatched(entries, PatchedChain("sub\\lib.dll", {libOld_, libNew_}, LibTime));
    AddAdded(entries, "first.txt", "added first", AddedTime);
    AddAdded(entries, "last.txt", "added last", AddedTime);
    AddRemoved(entries, "old.txt");
    const std::string applier = MakeApplier("upgrade.exe", UserFolderData("BACKUP", entries));
    HWND window = StartUpgrade(applier, App());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(LogLines(window).back(), Applied);
    CloseWindow(window);

    // The user edits both added files; an older backup copy of the second
    // one is held by another program.
    Install("first.txt", "edited by the user");
    Install("last.txt", "also edited");
    Install("BACKUP\\last.txt", "held");
    const HeldFile held(Installed("BACKUP\\last.txt"), FILE_SHARE_READ);
    ASSERT_TRUE(held.Held());

    window = StartUpgrade(applier, App());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LogLines(window), Join(
                                    {
                                        Checking,
                                        "",
                                        File("main.exe", UpToDate),
                                        File("sub\\lib.dll", UpToDate),
                                        File("first.txt", Done),
                                        File("last.txt", Done),
                                    },
                                    Join(BackupInUse, {Unchanged})));
    // The up-to-date files are not brought back to their old backup copies.
    EXPECT_TRUE(Content("main.exe") == main_.V4);
    EXPECT_TRUE(Content("sub\\lib.dll") == libNew_);
    // The file this run moved aside is back, and the other was never moved.
    EXPECT_EQ(Content("first.txt"), "edited by the user");
    EXPECT_EQ(TimeOf("first.txt"), InstalledTime);
    EXPECT_EQ(Content("last.txt"), "also edited");
    EXPECT_EQ(Entries(), (Lines{"BACKUP", "first.txt", "keep.txt", "last.txt", "main.exe", "sub"}));
    EXPECT_EQ(Entries("BACKUP"), (Lines{"last.txt", "main.exe", "old.txt", "sub"}));
    EXPECT_TRUE(Content("BACKUP\\main.exe") == main_.V2);
    EXPECT_TRUE(Content("BACKUP\\sub\\lib.dll") == libOld_);
    CloseWindow(window, 1603);
}

TEST_F(UpgradeRun, EmptyBackupFolderNameIsRefused)
{
    InstallOldVersion();
    const std::string applier = [&] {
        ByteVector entries;
        AddPatched(entries, PatchedChain("main.exe", {main_.V1, main_.V2, main_.V3, main_.V4}, MainTime));
        AddRemoved(entries, "old.txt");
        return MakeApplier("upgrade.exe", UserFolderData("", entries));
    }();
    HWND window = StartUpgrade(applier, App());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LogLines(window), (Lines{Checking, "", "錯誤!! 升級檔已損壞!" + Blanks(6), Unchanged}));
    ExpectOldVersion();
    EXPECT_EQ(Entries(), (Lines{"keep.txt", "main.exe", "old.txt", "sub"}));
    EXPECT_EQ(Entries("sub"), (Lines{"lib.dll"}));
    ExpectReadyForAnotherAttempt(window);
    CloseWindow(window, 255);
}

TEST_F(UpgradeRun, CloseConfirmedDuringTheCheckPassStopsThisRunAndTheNext)
{
    // A file large enough that building it takes a while.
    constexpr size_t BigSize = 40 << 20;
    const std::string bigOld = SampleContent(21, BigSize);
    std::string bigNew = bigOld;
    bigNew.replace(BigSize / 2, 4096, SampleContent(22, 4096));
    PatchedFileFields big;
    big.Name = "big.dat";
    big.NewCrc = Crc32Of(Bytes(bigNew));
    big.NewSize = static_cast<int32_t>(bigNew.size());
    big.Variants.resize(1);
    ASSERT_TRUE(EncodePrefixSuffix(Bytes(bigOld), Bytes(bigNew), DecoderParams{}, big.Variants[0]));
    Install("big.dat", bigOld);
    Install("a.dll", Old);
    ByteVector entries;
    AddPatched(entries, big);
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    const std::string applier = MakeApplier("upgrade.exe", UserFolderData("BACKUP", entries), {}, false);

    // The run holds still where the check pass starts on the big file (the
    // test build's pause point), so that the request comes inside the check
    // pass however slow this side is: the whole run takes less than a
    // second. The flag is looked at before each pass, not within one: the
    // check pass has to run on to its end.
    const std::string event = "qrv-close-during-check-" + std::to_string(GetCurrentProcessId());
    const ScopedHandle resume(CreateEventA(nullptr, TRUE, FALSE, event.c_str()));
    const ScopedHandle reached(CreateEventA(nullptr, TRUE, FALSE, (event + ".reached").c_str()));
    ASSERT_TRUE(resume && reached);
    SetEnvironmentVariableA("QRV_FAULT_PAUSE_AT", "1");
    SetEnvironmentVariableA("QRV_FAULT_PAUSE_EVENT", event.c_str());
    const bool launched = driver::Launch("\"" + applier + "\" \"" + App() + "\"", Folder(), process_);
    SetEnvironmentVariableA("QRV_FAULT_PAUSE_AT", nullptr);
    SetEnvironmentVariableA("QRV_FAULT_PAUSE_EVENT", nullptr);
    ASSERT_TRUE(launched);
    HWND window = driver::WaitForMainWindow(process_.Id);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(WaitForSingleObject(reached.Get(), 30000), WAIT_OBJECT_0);
    // The request waits in the queue until the run next looks at it.
    driver::RequestClose(window);
    SetEvent(resume.Get());
    HWND box = driver::WaitForMessageBox(process_.Id);
    ASSERT_NE(box, nullptr);
    const driver::MessageBoxInfo question = driver::ReadMessageBox(box);
    EXPECT_EQ(question.Caption, "確認" + Blanks(3));
    EXPECT_EQ(question.Text, "確定結束並停止正在進行的作業嗎 ?!" + Blanks(5));
    EXPECT_EQ(question.Buttons, (std::vector<int>{IDYES, IDNO}));
    // Where the log stands when the question shows depends on how soon the
    // request gets through (on a loaded machine, only once the check pass
    // has ended); what matters is what the run does once it is answered.
    ASSERT_TRUE(driver::AnswerMessageBox(box, IDYES));

    // The check pass runs to its end; then the run stops and changes nothing.
    ASSERT_TRUE(driver::WaitForIdle(window, 60000));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(LogLines(window), (Lines{Checking, "", File("big.dat", Done), File("a.dll", Done), Stopped, Unchanged}));
    EXPECT_TRUE(Content("big.dat") == bigOld);
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(Entries(), (Lines{"a.dll", "big.dat"}));
    ExpectReadyForAnotherAttempt(window);

    // The stop holds for the rest of the program: the next run stops before
    // building anything.
    ASSERT_TRUE(PressAltA(window));
    EXPECT_EQ(LogLines(window), (Lines{Checking, "", Stopped, Unchanged}));
    EXPECT_EQ(Entries(), (Lines{"a.dll", "big.dat"}));
    CloseWindow(window, 1602);
}

TEST_F(UpgradeRun, Big5NamesWithABackslashTrailByteSurviveTheWholeRun)
{
    // Each of the three characters ends in 0x5C, the byte of "\".
    for (const char* character : {"許", "功", "蓋"}) ASSERT_EQ(std::string(character).back(), '\\');
    constexpr uint32_t NewTime = DosTime(2024, 2, 29, 12, 0, 0);
    Install("許功蓋\\說明.txt", Old);
    Install("許功蓋\\舊檔.txt", "retired");
    ByteVector entries;
    AddPatched(entries, PatchedChain("許功蓋\\說明.txt", {Old, New}, NewTime));
    AddAdded(entries, "許功蓋\\新功能.txt", "added", NewTime);
    AddRemoved(entries, "許功蓋\\舊檔.txt");
    HWND window = StartUpgrade(MakeApplier("upgrade.exe", UserFolderData("備份許功蓋", entries)), App());
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(LogLines(window), (Lines{
                                    Checking,
                                    "",
                                    File("許功蓋\\說明.txt", Done),
                                    File("許功蓋\\新功能.txt", Done),
                                    "",
                                    Applied,
                                }));
    EXPECT_EQ(Content("許功蓋\\說明.txt"), New);
    EXPECT_EQ(TimeOf("許功蓋\\說明.txt"), NewTime);
    EXPECT_EQ(Content("許功蓋\\新功能.txt"), "added");
    EXPECT_EQ(Content("備份許功蓋\\許功蓋\\說明.txt"), Old);
    EXPECT_EQ(Content("備份許功蓋\\許功蓋\\舊檔.txt"), "retired");
    EXPECT_EQ(Entries(), (Lines{"許功蓋", "備份許功蓋"}));  // in byte order
    EXPECT_EQ(Entries("許功蓋"), (Lines{"新功能.txt", "說明.txt"}));
    EXPECT_EQ(Entries("備份許功蓋\\許功蓋"), (Lines{"說明.txt", "舊檔.txt"}));
    CloseWindow(window);
}

}  // namespace
