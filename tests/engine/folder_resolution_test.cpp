// Target folder resolution: the four folder kinds, the folder of a path,
// registry values that name no usable folder, several folders in one
// package, and what a failed resolution leaves alone.
#include <windows.h>

#include <gmock/gmock.h>

#include <array>
#include <cctype>

#include "engine/apply_run.h"
#include "engine/folder_resolution.h"
#include "support/code_page_950.h"
#include "support/file_ops.h"
#include "support/wide_calls_win32.h"
#include "tests/engine/engine_fixture.h"
#include "ui/main_window.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr uint32_t LocalMachine = 0x80000002;  // HKEY_LOCAL_MACHINE as a package stores it

// Each test here builds a payload, lets ResolveTargetFolders fill run_.Folders and shownFolder_,
// and compares both. UseRegistryFolder covers the common case of one registry record; tests that
// need entries or a second folder write their data themselves.
class FolderResolution : public EngineTest {
protected:
    // Folder data of one registry-named folder with an empty section.
    void UseRegistryFolder(const std::string& subKey, const std::string& valueName)
    {
        ByteVector data;
        FolderRecord record;
        record.Kind = FolderKind::RegistryValue;
        record.RootKey = LocalMachine;
        record.SubKey = subKey;
        record.ValueName = valueName;
        ASSERT_TRUE(WriteFolderRecord(data, record));
        // Taken between the record and its section: the folder data starts at offset 0, so the
        // record's size is also the offset that SectionStart must report.
        recordSize_ = static_cast<int32_t>(data.size());
        ASSERT_TRUE(WriteSectionStart(data, "bak"));
        WriteEndOfSection(data);
        UsePayload(data);
    }

    // Depends on the lengths of the key and value names, so it is measured on each
    // UseRegistryFolder call instead of being a constant in the expectations.
    int32_t recordSize_ = 0;
};

// Keeps the backslash itself: "C:\a\b" gives "C:\a\". Without any backslash, rfind's npos plus 1
// wraps to 0 and the result is empty.
std::string UpToLastBackslash(const std::string& path)
{
    return path.substr(0, path.rfind('\\') + 1);
}

}  // namespace

TEST_F(FolderResolution, UserFolderIsTheFolderOfTheTargetText)
{
    Install("app.exe", "program");
    Install("sub\\readme.txt", "text");
    Install("功.exe", "trail byte 0x5C in the name");
    Install("許\\app.exe", "trail byte 0x5C in the folder");
    const CurrentFolderScope inTarget(target_.Path());
    const std::string folder = target_.Path();
    ASSERT_EQ(std::string("功").back(), '\\');

    struct Case {
        std::string TargetText;
        std::string Folder;  // also the folder for the window's field
    } const cases[] = {
        {folder, folder},                              // a folder: unchanged
        {folder + "\\app.exe", folder + "\\"},         // a file: its folder
        {folder + "\\missing.exe", folder + "\\missing.exe"},
        {".", "."},
        {"app.exe", "."},                              // no backslash at all
        {"功.exe", "."},                               // nor one inside a character
        {".\\sub", ".\\sub"},
        {".\\sub\\readme.txt", ".\\sub\\"},
        {folder + "/app.exe", UpToLastBackslash(folder)},  // "/" does not count
        {folder + "\\許\\app.exe", folder + "\\許\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.TargetText);
        UseSection("bak", {});
        run_.TargetText = c.TargetText;
        ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
        EXPECT_EQ(run_.Folders[0].TargetFolder, c.Folder);
        EXPECT_EQ(run_.CurrentFolder, c.Folder);
        EXPECT_EQ(run_.Folders[0].SectionStart, 2);
        EXPECT_EQ(run_.LastFolderIndex, 0);
        EXPECT_EQ(shownFolder_, c.Folder);
    }
}

TEST_F(FolderResolution, FolderOfPathKeepsWhatIsNoReadableFile)
{
    Install("locked.dll", "held without read sharing");
    // Share mode 0 makes every other open for reading fail. The path then does not count as a
    // file, and its last part stays on, although the file exists.
    const HeldFile holder(Installed("locked.dll"), 0);
    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(FolderOfPath(Installed("locked.dll")), Installed("locked.dll"));
    EXPECT_EQ(FolderOfPath(target_.Path()), target_.Path());
    EXPECT_EQ(FolderOfPath(""), "");
}

TEST_F(FolderResolution, RegistryValueNamesTheFolder)
{
    Install("app.exe", "program");
    const TestRegistryKey key;
    key.SetString("Program", Installed("app.exe"));
    key.SetString("Folder", target_.Path());
    key.SetString("", Installed("app.exe"));
    // Not zero-terminated but shorter than the buffer: the value ends with its data.
    key.SetBinary("Short", ByteVector(1023, 'Q'));

    struct Case {
        std::string ValueName;
        std::string Folder;
    } const cases[] = {
        {"Program", target_.Path() + "\\"},
        {"Folder", target_.Path()},
        {"", target_.Path() + "\\"},
        {"Short", std::string(1023, 'Q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ValueName);
        UseRegistryFolder(key.SubKey(), c.ValueName);
        ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
        EXPECT_EQ(run_.Folders[0].TargetFolder, c.Folder);
        EXPECT_EQ(run_.Folders[0].SectionStart, recordSize_);
        if (c.Folder.size() < 900) {  // the field reads back 997 bytes at most
            EXPECT_EQ(shownFolder_, c.Folder);
        }
    }
}

// A folder named outside Big5 and the code page (é): the value is read as
// UTF-16, and the folder it names is the one the file functions find.
TEST_F(FolderResolution, RegistryValueNamesAFolderOutsideTheCodePage)
{
    const std::string folder = target_.Path() + Big5FromUtf16(u"\\José 安裝");
    ASSERT_TRUE(CreateFolder(folder));
    const TestRegistryKey key;
    ScopedKey opened;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.SubKey().c_str(), 0, KEY_SET_VALUE, opened.Receive()),
              ERROR_SUCCESS);
    const std::wstring value = WideFromText(folder);
    ASSERT_EQ(RegSetValueExW(opened.Get(), L"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);

    UseRegistryFolder(key.SubKey(), "Folder");
    ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
    EXPECT_EQ(run_.Folders[0].TargetFolder, folder);
    EXPECT_TRUE(IsDirectory(run_.Folders[0].TargetFolder));
}

// The counterpart of the 1023-byte value accepted above: at 1024 bytes there is no room left for a
// closing zero, and the value is refused instead of being cut.
TEST_F(FolderResolution, UnusableRegistryValueIsAMissingInstallPathAndChangesNothing)
{
    const TestRegistryKey key;
    key.SetString("Empty", "");
    key.SetBinary("Full", ByteVector(1024, 'Q'));  // fills the buffer without a zero byte
    key.SetBinary("TooLong", ByteVector(1500, 'Q'));

    struct Case {
        std::string SubKey;
        std::string ValueName;
    } const cases[] = {
        {key.SubKey() + "\\Missing", "Program"},
        {key.SubKey(), "Missing"},
        {key.SubKey(), "Empty"},
        {key.SubKey(), "Full"},
        {key.SubKey(), "TooLong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SubKey + " / " + c.ValueName);
        UseRegistryFolder(c.SubKey, c.ValueName);
        // Marks that no resolution here would produce, set after UseRegistryFolder because that
        // replaces run_. A resolution that stored its results before it was sure of them would
        // overwrite one.
        run_.Folders[0].TargetFolder = "C:\\earlier";
        run_.Folders[0].SectionStart = 77;
        run_.LastFolderIndex = 0;
        shownFolder_ = "earlier text";
        EXPECT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::InstallPathMissing);
        EXPECT_EQ(run_.Folders[0].TargetFolder, "C:\\earlier");
        EXPECT_EQ(run_.Folders[0].SectionStart, 77);
        EXPECT_EQ(shownFolder_, "earlier text");
    }
}

TEST_F(FolderResolution, RunWithoutItsRegistryFolderStopsBeforeAnyPass)
{
    const TestRegistryKey key;
    ByteVector data;
    FolderRecord record;
    record.Kind = FolderKind::RegistryValue;
    record.RootKey = LocalMachine;
    record.SubKey = key.SubKey();
    record.ValueName = "Missing";
    ASSERT_TRUE(WriteFolderRecord(data, record));
    ASSERT_TRUE(WriteSectionStart(data, "bak"));
    // Gives a pass something to do: with an empty section, the check for an empty target folder
    // would hold even if the passes had run.
    AddAdded(data, "new.txt", "content");
    WriteEndOfSection(data);
    UsePayload(data);
    // Were a pass to run, it would work in the folder of the last run.
    run_.Folders[0].TargetFolder = target_.Path();

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::InstallPathMissing);
    // The heading of the check is printed before the folders are resolved, so it appears even in
    // this run; the heading of the update must not.
    EXPECT_THAT(LogText(), HasSubstr("正在檢查此升級檔是否可以正確套用:"));
    EXPECT_THAT(LogText(), HasSubstr("查詢軟體的「安裝路徑」登錄資料失敗!"));
    EXPECT_THAT(LogText(), Not(HasSubstr("正準備更新檔案")));
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(run_.Folders[0].ScratchFolder.empty());
}

TEST_F(FolderResolution, WindowsAndSystemFoldersAreTakenAsTheSystemGivesThem)
{
    std::array<char, MAX_PATH> windows{};
    std::array<char, MAX_PATH> system{};
    ASSERT_GT(GetWindowsDirectoryA(windows.data(), MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryA(system.data(), MAX_PATH), 0u);
    struct Case {
        FolderKind Kind;
        std::string Folder;
    } const cases[] = {{FolderKind::WindowsFolder, windows.data()}, {FolderKind::SystemFolder, system.data()}};
    for (const Case& c : cases) {
        ByteVector data;
        FolderRecord record;
        // These kinds need no key or value name, so the record is again two bytes long and the
        // expected section start is 2.
        record.Kind = c.Kind;
        ASSERT_TRUE(WriteFolderRecord(data, record));
        ASSERT_TRUE(WriteSectionStart(data, "bak"));
        WriteEndOfSection(data);
        UsePayload(data);
        ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
        EXPECT_EQ(run_.Folders[0].TargetFolder, c.Folder);
        EXPECT_EQ(run_.Folders[0].SectionStart, 2);
        EXPECT_EQ(shownFolder_, c.Folder);
    }
}

// Both folder records come first, then both sections in the same order. Only the first section's
// start follows directly from the records; the second is found by walking the first section to its
// end.
TEST_F(FolderResolution, TwoFoldersEachGetTheirSectionAndAreBothUpgraded)
{
    const ScratchFolder second;
    const TestRegistryKey key;
    key.SetString("Folder", second.Path());
    Install("a.dll", "alpha one");
    ASSERT_TRUE(WriteNewFile(second.Join("b.dll"), "beta one"));

    ByteVector data;
    FolderRecord first;
    // Without this flag the reader would take the second record's bytes for the start of the first
    // section.
    first.Flags = 0x02;  // another record follows
    ASSERT_TRUE(WriteFolderRecord(data, first));
    FolderRecord named;
    named.Kind = FolderKind::RegistryValue;
    named.RootKey = LocalMachine;
    named.SubKey = key.SubKey();
    named.ValueName = "Folder";
    ASSERT_TRUE(WriteFolderRecord(data, named));
    const auto firstSection = static_cast<int32_t>(data.size());
    ASSERT_TRUE(WriteSectionStart(data, "bak"));
    AddPatched(data, PatchedChain("a.dll", {"alpha one", "alpha two"}));
    WriteEndOfSection(data);
    const auto secondSection = static_cast<int32_t>(data.size());
    // A backup name different from the first section's shows that each folder uses the name from
    // its own section.
    ASSERT_TRUE(WriteSectionStart(data, "old"));
    AddPatched(data, PatchedChain("b.dll", {"beta one", "beta two"}));
    WriteEndOfSection(data);
    UsePayload(data);

    ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
    EXPECT_EQ(run_.LastFolderIndex, 1);
    EXPECT_EQ(run_.Folders[0].TargetFolder, target_.Path());
    EXPECT_EQ(run_.Folders[1].TargetFolder, second.Path());
    EXPECT_EQ(run_.Folders[0].SectionStart, firstSection);
    EXPECT_EQ(run_.Folders[1].SectionStart, secondSection);
    // The field keeps the user's folder, which the next Apply reads back.
    EXPECT_EQ(shownFolder_, target_.Path());

    // Resolves the folders again by itself, from the same TargetText and registry value, so the
    // resolution above does not change the outcome.
    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_EQ(Content("a.dll"), "alpha two");
    EXPECT_EQ(Content("bak\\a.dll"), "alpha one");
    EXPECT_EQ(ReadWholeFile(second.Join("b.dll")), "beta two");
    EXPECT_EQ(ReadWholeFile(second.Join("old\\b.dll")), "beta one");
    // The exact lists also show that no scratch folder is left behind in either target.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.dll", "bak"}));
    EXPECT_EQ(FolderEntries(second.Path()), (std::vector<std::string>{"b.dll", "old"}));
}

// Two sections whose folders are one (the user's folder, and a registry
// value naming it in another form) must not handle one file twice: one
// section patching it and the other retiring it would lose the old version.
TEST_F(FolderResolution, OneFileInTwoSectionsOfTheSameFolderIsRefused)
{
    const TestRegistryKey key;
    // The added backslash and the lower case make the two folder strings differ although they name
    // one directory, so comparing the strings as they stand would not find the clash.
    std::string sameFolder = target_.Path() + "\\";
    for (char& c : sameFolder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    key.SetString("Folder", sameFolder);
    Install("a.txt", "alpha one");
    Install("bak\\a.txt", "an older copy");

    ByteVector data;
    FolderRecord first;
    first.Flags = 0x02;  // another record follows
    ASSERT_TRUE(WriteFolderRecord(data, first));
    FolderRecord named;
    named.Kind = FolderKind::RegistryValue;
    named.RootKey = LocalMachine;
    named.SubKey = key.SubKey();
    named.ValueName = "Folder";
    ASSERT_TRUE(WriteFolderRecord(data, named));
    ASSERT_TRUE(WriteSectionStart(data, "bak"));
    AddPatched(data, PatchedChain("a.txt", {"alpha one", "alpha two"}));
    WriteEndOfSection(data);
    ASSERT_TRUE(WriteSectionStart(data, "bak"));
    // Differs from the patched "a.txt" in case only, so the names too must be matched without
    // regard to case. Both sections also back up into "bak", where the two old versions would
    // compete for one place.
    AddRemoved(data, "A.TXT");
    WriteEndOfSection(data);
    UsePayload(data);

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::DamagedPackage);
    EXPECT_EQ(Content("a.txt"), "alpha one");
    EXPECT_EQ(Content("bak\\a.txt"), "an older copy");
}

TEST_F(FolderResolution, DamagedFolderRecordsAreRefused)
{
    ByteVector unknownKind;
    ASSERT_TRUE(WriteFolderRecord(unknownKind, {.Kind = static_cast<FolderKind>(4)}));
    // One byte is the kind alone; the flags byte that each record needs is missing.
    const ByteVector cut = {0x00};
    ByteVector cutRegistry;
    ASSERT_TRUE(WriteFolderRecord(cutRegistry, {.Kind = FolderKind::RegistryValue, .RootKey = LocalMachine, .SubKey = "Software"}));
    cutRegistry.pop_back();  // the value name's length byte
    // MaxFolders is 20, so this makes 21 records, and each one, the last included, announces
    // another.
    ByteVector tooMany;
    for (int i = 0; i < MaxFolders + 1; ++i) ASSERT_TRUE(WriteFolderRecord(tooMany, {.Flags = 0x02}));
    ByteVector unwalkable;  // folder 0's section cannot be read, so folder 1's start is unknown
    ASSERT_TRUE(WriteFolderRecord(unwalkable, {.Flags = 0x02}));
    ASSERT_TRUE(WriteFolderRecord(unwalkable, {}));
    ASSERT_TRUE(WriteSectionStart(unwalkable, "bak"));
    // Stands where the section's next entry would give its kind. The folder records themselves are
    // sound here, which is why this case has a result code of its own.
    PutU8(unwalkable, 4);

    struct Case {
        const char* What;
        const ByteVector* Data;
        ResultCode Result;
    } const cases[] = {
        {"kind 4", &unknownKind, ResultCode::DamagedPackage},
        {"cut after the kind", &cut, ResultCode::DamagedPackage},
        {"cut in the registry fields", &cutRegistry, ResultCode::DamagedPackage},
        {"21 folders", &tooMany, ResultCode::DamagedPackage},
        {"unwalkable first section", &unwalkable, ResultCode::BadEntryPointer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        UsePayload(*c.Data);
        // Index 0 matters for the data with several records: counting them straight into the run
        // would leave a higher index behind after the failure.
        run_.LastFolderIndex = 0;
        run_.Folders[0].TargetFolder = "C:\\earlier";
        EXPECT_EQ(ResolveTargetFolders(run_, shownFolder_), c.Result);
        EXPECT_EQ(run_.LastFolderIndex, 0);
        EXPECT_EQ(run_.Folders[0].TargetFolder, "C:\\earlier");
    }
}

TEST_F(FolderResolution, ScratchFolderIsKeptOnlyForTheSameFolder)
{
    UseSection("bak", {});
    run_.Folders[0].TargetFolder = target_.Path();
    run_.Folders[0].ScratchFolder = target_.Join("PATCH3.TMP");
    ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
    EXPECT_EQ(run_.Folders[0].ScratchFolder, target_.Join("PATCH3.TMP"));

    const ScratchFolder elsewhere;
    run_.TargetText = elsewhere.Path();
    ASSERT_EQ(ResolveTargetFolders(run_, shownFolder_), ResultCode::Ok);
    EXPECT_TRUE(run_.Folders[0].ScratchFolder.empty());
}
