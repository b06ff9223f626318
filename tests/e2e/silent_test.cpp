// The applier as a deployment tool runs it: silent, with a log file, and an
// exit code that tells success from each kind of failure, with no window or
// box waiting for anyone and no folder made where none was asked for.
#include <windows.h>

#include "builder/writing/package_writer.h"
#include "tests/tools/scratch_folder.h"
#include "tests/tools/test_bytes.h"
#include "tests/e2e/upgrade_fixture.h"

namespace {

const std::string Old = "the installed version of the file";
const std::string New = "the new version of the file, as built";

class SilentRun : public UpgradeTest {
protected:
    struct Ended {
        int Exit = -1;
        bool SawWindow = false;  // a main window or a box showed
    };

    // Starts commandLine (program path first) in folder (Folder() when
    // empty) and waits for it to end by itself.
    Ended Run(const std::string& commandLine, const std::string& folder = {})
    {
        Ended ended;
        if (!driver::Launch(commandLine, folder.empty() ? Folder() : folder, process_)) {
            ADD_FAILURE() << "cannot start " << commandLine;
            return ended;
        }
        for (const DWORD start = GetTickCount(); WaitForSingleObject(process_.Handle, 20) == WAIT_TIMEOUT;) {
            ended.SawWindow = ended.SawWindow || driver::FindProcessWindow(process_.Id, "#32770", false) ||
                              driver::FindProcessWindow(process_.Id, "Vexlund GUI", false);
            if (GetTickCount() - start > 60000) {
                ADD_FAILURE() << "the silent run did not end by itself";
                break;
            }
        }
        ended.Exit = driver::WaitForExit(process_);
        return ended;
    }

    std::string Applier(const std::string& stubPath = StubPath())
    {
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {Old, New}));
        AddAdded(entries, "new.txt", "added");
        return MakeApplier("upgrade.exe", UserFolderData("BACKUP", entries), "Example 2.1 upgrade\rsecond line",
                           true, stubPath);
    }

    static std::string Quote(const std::string& text) { return "\"" + text + "\""; }

    // The log file as UTF-8 text without its byte-order mark; fails the test
    // when it is not UTF-8 with one.
    std::string LogText(const std::string& path) const
    {
        const std::string bytes = ReadWholeFile(path);
        EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0),
                  0);
        return bytes.size() < 3 ? std::string() : bytes.substr(3);
    }
};

TEST_F(SilentRun, EndsByItselfWithTheFolderNewAndALogThatSaysSo)
{
    Install("a.dll", Old);
    const std::string log = Folder() + "deploy.log";
    const Ended ended = Run(Quote(Applier()) + " /S /log=" + Quote(log) + " " + Quote(App()));
    EXPECT_EQ(ended.Exit, 0);
    EXPECT_FALSE(ended.SawWindow);
    EXPECT_EQ(Content("a.dll"), New);
    EXPECT_EQ(Content("new.txt"), "added");
    EXPECT_EQ(Content("BACKUP\\a.dll"), Old);
    EXPECT_EQ(Entries(), (Lines{"BACKUP", "a.dll", "new.txt"}));

    const std::string text = LogText(log);
    for (const std::string& expected :
         {U8(u8"升級檔: "), std::string("Example 2.1 upgrade\r\n"), U8(u8"目標資料夾: ") + App() + "\r\n",
          U8(u8"模式: 無人值守 (/S)"), U8(u8"正準備更新檔案 \"a.dll\":"), U8(u8"已順利套用升級檔!"),
          U8(u8"結果: 升級完成: 資料夾已是新版本\r\n"), U8(u8"結束代碼: 0\r\n")}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(text.find("second line"), std::string::npos);

    // A second run appends, the mark written once.
    EXPECT_EQ(Run(Quote(Applier()) + " /quiet /log " + Quote(log) + " " + Quote(App())).Exit, 0);
    const std::string twice = LogText(log);
    EXPECT_EQ(twice.find("\xEF\xBB\xBF"), std::string::npos);
    EXPECT_NE(twice.find(U8(u8"結束代碼: 0")), twice.rfind(U8(u8"結束代碼: 0")));
}

// The three ways of being the wrong PC, each with its line, and nothing made.
TEST_F(SilentRun, WrongFolderEndsWith1605AndCreatesNothing)
{
    const std::string log = Folder() + "deploy.log";
    struct Case {
        const char* What;
        std::string Folder;
        const char8_t* Line;
    } const cases[] = {
        {"missing", Folder() + "Progam Files\\App", u8"不存在"},
        {"another program", App(), u8"此資料夾中沒有任何此升級檔所要更新的檔案"},
        {"another version", App(), u8"此資料夾中的 \"a.dll\" 不是此升級檔所能更新的版本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearInstalled();
        if (std::string(c.What) == "another program") Install("other.exe", "another program's file");
        if (std::string(c.What) == "another version") Install("a.dll", "a version the package does not know");
        DeleteFileA(log.c_str());
        const Lines before = Entries();
        const Ended ended = Run(Quote(Applier()) + " /S " + Quote(c.Folder) + " /log=" + Quote(log));
        EXPECT_EQ(ended.Exit, 1605);
        EXPECT_FALSE(ended.SawWindow);
        EXPECT_EQ(Entries(), before);
        EXPECT_EQ(GetFileAttributesA((Folder() + "Progam Files").c_str()), INVALID_FILE_ATTRIBUTES);
        const std::string text = LogText(log);
        EXPECT_NE(text.find(U8(c.Line)), std::string::npos);
        EXPECT_NE(text.find(U8(u8"結束代碼: 1605")), std::string::npos);
    }
}

// "/S" was once taken for a folder, and made at the drive's root.
TEST_F(SilentRun, SwitchAloneIsNeverAFolder)
{
    const std::string root = Folder().substr(0, 3);
    ASSERT_EQ(GetFileAttributesA((root + "S").c_str()), INVALID_FILE_ATTRIBUTES);
    const std::string work = Folder() + "work";
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    const Ended ended = Run(Quote(Applier()) + " /S", work);
    // The current folder holds none of the package's files.
    EXPECT_EQ(ended.Exit, 1605);
    EXPECT_FALSE(ended.SawWindow);
    EXPECT_EQ(GetFileAttributesA((root + "S").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((work + "\\S").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FolderEntries(work), std::vector<std::string>{});
}

TEST_F(SilentRun, DamagedPackageEndsWith255AndNoBoxWaits)
{
    std::vector<uint8_t> stub;
    ASSERT_TRUE(ReadWholeFile(StubPath(), stub));
    const std::string bare = WriteFile("bare.exe", stub);
    const std::string log = Folder() + "deploy.log";
    const Ended ended = Run(Quote(bare) + " /S /log=" + Quote(log) + " " + Quote(App()));
    EXPECT_EQ(ended.Exit, 255);
    EXPECT_FALSE(ended.SawWindow);
    const std::string text = LogText(log);
    EXPECT_NE(text.find(U8(u8"無法解讀或者並非升級檔")), std::string::npos);
    EXPECT_NE(text.find(U8(u8"結束代碼: 255")), std::string::npos);
}

TEST_F(SilentRun, UsageErrorsEndWithOneInTheLog)
{
    const std::string log = Folder() + "deploy.log";
    const Ended ended = Run(Quote(Applier()) + " /S /verysilent /log=" + Quote(log));
    EXPECT_EQ(ended.Exit, 1);
    EXPECT_FALSE(ended.SawWindow);
    EXPECT_NE(LogText(log).find(U8(u8"結束代碼: 1\r\n")), std::string::npos);
    // A log that cannot be written stops the run before anything changes.
    Install("a.dll", Old);
    EXPECT_EQ(Run(Quote(Applier()) + " /S /log=" + Quote(Folder() + "no such folder\\x.log") + " " + Quote(App())).Exit,
              1);
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(Entries(), (Lines{"a.dll"}));
}

// /check builds everything and changes nothing: the folder stays byte for
// byte, and the exit code says whether the package would apply.
TEST_F(SilentRun, CheckChangesNothingAndTellsWhetherItWouldApply)
{
    Install("a.dll", Old);
    Install("keep.txt", "the user's");
    const std::string log = Folder() + "check.log";
    const Ended would = Run(Quote(Applier()) + " /check /S /log=" + Quote(log) + " /D=" + App());
    EXPECT_EQ(would.Exit, 0);
    EXPECT_FALSE(would.SawWindow);
    EXPECT_EQ(Entries(), (Lines{"a.dll", "keep.txt"}));
    EXPECT_EQ(Content("a.dll"), Old);
    EXPECT_EQ(TimeOf("a.dll"), InstalledTime);
    EXPECT_NE(LogText(log).find(U8(u8"檢查通過")), std::string::npos);

    Install("a.dll", "a version the package does not know");
    EXPECT_EQ(Run(Quote(Applier()) + " /S /check " + Quote(App())).Exit, 1605);
    EXPECT_EQ(Entries(), (Lines{"a.dll", "keep.txt"}));
}

// The crash-test variables, left set on a machine (a test PC), stop or fail
// nothing that the stub that ships does: it has no seam that reads them.
// The stub's test build, given the same, stops at its first step.
TEST_F(SilentRun, TheShippedStubHasNoCrashTestSeam)
{
    struct Case {
        const char* What;
        std::string Stub;
        int Exit;
        std::string Content;
        bool Done;
    } const cases[] = {
        {"shipped", ShippedStubPath(), 0, New, true},
        {"test build", StubPath(), 86, Old, false},  // the seam's exit code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearInstalled();
        Install("a.dll", Old);
        const std::string applier = Applier(c.Stub);
        SetEnvironmentVariableA("QRV_FAULT_STOP_AT", "1");
        SetEnvironmentVariableA("QRV_FAULT_FAIL_AT", "1");
        const Ended ended = Run(Quote(applier) + " /S " + Quote(App()));
        SetEnvironmentVariableA("QRV_FAULT_STOP_AT", nullptr);
        SetEnvironmentVariableA("QRV_FAULT_FAIL_AT", nullptr);
        EXPECT_EQ(ended.Exit, c.Exit);
        EXPECT_EQ(Content("a.dll"), c.Content);
        if (c.Done) {
            EXPECT_EQ(Entries(), (Lines{"BACKUP", "a.dll", "new.txt"}));
        }
    }
}

// The window's exit code is its last run's.
TEST_F(SilentRun, WindowModeEndsWithTheCodeOfItsLastRun)
{
    const std::string applier = Applier();
    HWND window = StartUpgrade(applier, App());
    ASSERT_NE(window, nullptr);
    CloseWindow(window, 1605);

    Install("a.dll", Old);
    window = StartUpgrade(applier, App());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Content("a.dll"), New);
    CloseWindow(window, 0);
}

}  // namespace
