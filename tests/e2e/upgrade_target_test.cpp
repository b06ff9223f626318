// Where the real applier finds the folder it upgrades: the command line's
// folder, a file in it, the current folder, or a registry value that names
// the installed program; a value that cannot be used stops the run before
// anything is built.
#include <windows.h>

#include "tests/e2e/upgrade_fixture.h"
#include "tests/tools/test_registry_win32.h"

using namespace logline;

namespace {

const std::string Old = "the installed version of the file";
const std::string New = "the new version of the file, as built";

// Message 40: a line break inside it, then its 53 blanks open a new line.
const Lines InstallPathMissing = {
    "查詢軟體的「安裝路徑」登錄資料失敗! ",
    "這可能是那軟體沒有依正確方法安裝，請重新安裝該軟體以便進行升級!",
    Blanks(53),
};

// HKEY_LOCAL_MACHINE as a package stores it: the 32-bit value of the handle.
constexpr uint32_t LocalMachine = 0x80000002;

class UpgradeTarget : public UpgradeTest {
protected:
    // An installed program and one file that the package patches.
    void InstallProgram() const
    {
        Install("program.exe", "the installed program");
        Install("a.dll", Old);
    }
    ByteVector Section() const
    {
        ByteVector section;
        EXPECT_TRUE(WriteSectionStart(section, "BACKUP"));
        AddPatched(section, PatchedChain("a.dll", {Old, New}));
        WriteEndOfSection(section);
        return section;
    }
    void ExpectApplied(HWND window, const std::string& field) const
    {
        EXPECT_EQ(LogLines(window), (Lines{Checking, "", File("a.dll", Done), "", Applied}));
        EXPECT_EQ(ControlOf(window, TargetField).Text, field);
        EXPECT_EQ(Content("a.dll"), New);
        EXPECT_EQ(Content("BACKUP\\a.dll"), Old);
        EXPECT_EQ(Entries(), (Lines{"BACKUP", "a.dll", "program.exe"}));
    }
};

TEST_F(UpgradeTarget, FolderOfAFileTheCurrentFolderOrNoArgument)
{
    ByteVector data;
    ASSERT_TRUE(WriteFolderRecord(data, FolderRecord{}));
    PutBytes(data, Section());
    const std::string applier = MakeApplier("upgrade.exe", data);

    struct Case {
        const char* What;
        std::string Argument;
        std::string CurrentFolder;
        std::string Field;  // what the target-folder field shows afterwards
    } const cases[] = {
        // A file's folder keeps its trailing backslash.
        {"a file in the folder", Installed("program.exe"), Folder(), App() + "\\"},
        {"the current folder", ".", App(), "."},
        {"no argument", "", App(), "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearInstalled();
        InstallProgram();
        HWND window = StartUpgrade(applier, c.Argument, c.CurrentFolder);
        ASSERT_NE(window, nullptr);
        ExpectApplied(window, c.Field);
        CloseWindow(window);
    }
}

TEST_F(UpgradeTarget, FolderNamedByARegistryValue)
{
    const TestRegistryKey key;
    ByteVector data;
    ASSERT_TRUE(WriteFolderRecord(data, {.Kind = FolderKind::RegistryValue,
                                         .RootKey = LocalMachine,
                                         .SubKey = key.SubKey(),
                                         .ValueName = "InstallPath"}));
    PutBytes(data, Section());
    // The program starts in another folder and is given another folder:
    // neither counts for this kind.
    const std::string applier = MakeApplier("upgrade.exe", data);
    const std::string elsewhere = Folder() + "elsewhere";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));

    struct Case {
        const char* What;
        bool Set;
        std::string Value;
        std::string Field;
    } const cases[] = {
        {"the program's path", true, Installed("program.exe"), App() + "\\"},
        {"the folder's path", true, App(), App()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearInstalled();
        InstallProgram();
        key.SetString("InstallPath", c.Value);
        HWND window = StartUpgrade(applier, elsewhere);
        ASSERT_NE(window, nullptr);
        ExpectApplied(window, c.Field);
        CloseWindow(window);
    }
    EXPECT_EQ(GetFileAttributesA((elsewhere + "\\PATCH0.TMP").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(UpgradeTarget, TwoFoldersInOnePackage)
{
    // The program's folder from the command line, its data folder from the
    // registry; each folder has a section and a backup folder of its own.
    const TestRegistryKey key;
    const std::string data = Folder() + "data";
    ASSERT_TRUE(CreateDirectoryA(data.c_str(), nullptr));
    key.SetString("DataPath", data);
    InstallProgram();
    Install("..\\data\\d.dat", Old);

    ByteVector folders;
    ASSERT_TRUE(WriteFolderRecord(folders, {.Flags = 0x02}));
    ASSERT_TRUE(WriteFolderRecord(folders, {.Kind = FolderKind::RegistryValue,
                                            .RootKey = LocalMachine,
                                            .SubKey = key.SubKey(),
                                            .ValueName = "DataPath"}));
    PutBytes(folders, Section());
    ASSERT_TRUE(WriteSectionStart(folders, "OLD"));
    AddPatched(folders, PatchedChain("d.dat", {Old, New}));
    AddAdded(folders, "e.dat", "added to the data folder");
    WriteEndOfSection(folders);

    HWND window = StartUpgrade(MakeApplier("upgrade.exe", folders), App());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LogLines(window), (Lines{
                                    Checking,
                                    "",
                                    File("a.dll", Done),
                                    File("d.dat", Done),
                                    File("e.dat", Done),
                                    "",
                                    Applied,
                                }));
    // The field shows the user's folder, which the next Apply reads back.
    EXPECT_EQ(ControlOf(window, TargetField).Text, App());
    EXPECT_EQ(Content("a.dll"), New);
    EXPECT_EQ(Content("BACKUP\\a.dll"), Old);
    EXPECT_EQ(Entries(), (Lines{"BACKUP", "a.dll", "program.exe"}));
    EXPECT_EQ(Content("..\\data\\d.dat"), New);
    EXPECT_EQ(Content("..\\data\\e.dat"), "added to the data folder");
    EXPECT_EQ(Content("..\\data\\OLD\\d.dat"), Old);
    EXPECT_EQ(Entries("..\\data"), (Lines{"OLD", "d.dat", "e.dat"}));
    CloseWindow(window);
}

TEST_F(UpgradeTarget, UnusableRegistryValueStopsBeforeAnyPass)
{
    const TestRegistryKey key;
    key.SetString("Empty", "");
    struct Case {
        const char* What;
        std::string SubKey;
        std::string ValueName;
    } const cases[] = {
        {"missing value", key.SubKey(), "InstallPath"},
        {"empty value", key.SubKey(), "Empty"},
        {"missing key", key.SubKey() + "\\Missing", "InstallPath"},
    };
    InstallProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ByteVector data;
        ASSERT_TRUE(WriteFolderRecord(data, {.Kind = FolderKind::RegistryValue,
                                             .RootKey = LocalMachine,
                                             .SubKey = c.SubKey,
                                             .ValueName = c.ValueName}));
        PutBytes(data, Section());
        // Started in the installed folder: even there nothing is built.
        HWND window = StartUpgrade(MakeApplier("upgrade.exe", data), "", App());
        ASSERT_NE(window, nullptr);

        Lines expected{Checking, ""};
        expected.insert(expected.end(), InstallPathMissing.begin(), InstallPathMissing.end());
        EXPECT_EQ(LogLines(window), expected);
        // No folder was resolved: the field stays empty, so Apply stays off.
        EXPECT_EQ(ControlOf(window, TargetField).Text, "");
        EXPECT_FALSE(ControlOf(window, ApplyButton).Enabled);
        // No pass ran, so not even a scratch folder was made.
        EXPECT_EQ(Content("a.dll"), Old);
        EXPECT_EQ(Entries(), (Lines{"a.dll", "program.exe"}));
        CloseWindow(window, 1605);
    }
}

}  // namespace
