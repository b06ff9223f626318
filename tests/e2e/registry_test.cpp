// Registry blocks, seen from outside: values made in the prefix with the
// system's reg command, a package whose block checks one of them and then
// opens keys and sets values, and reg query to see what it changed.
#include <gmock/gmock.h>

#include <algorithm>
#include <string_view>

#include "support/handles_win32.h"
#include "tests/e2e/in_use_fixture.h"
#include "tests/tools/test_bytes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t CurrentUser = 0x80000001;  // HKEY_CURRENT_USER as a package stores it
constexpr uint32_t TypeString = 1;             // REG_SZ
constexpr uint32_t TypeBinary = 3;             // REG_BINARY
constexpr uint32_t TypeDword = 4;              // REG_DWORD

constexpr char Applied[] = "已順利套用升級檔!";
constexpr char InstallPathFailed[] = "查詢軟體的「安裝路徑」登錄資料失敗!";
constexpr char RegistryDenied[] = "存取登錄資料遭拒。";

// A string value's data with its terminating zero.
ByteVector StringData(std::string_view text)
{
    ByteVector data = Bytes(text);
    data.push_back(0);
    return data;
}

class RegistryTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        base_ = std::string("Software\\QrvE2E\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        DeleteTree();
        target_ = Folder() + "app";
        ASSERT_TRUE(CreateDirectoryA(target_.c_str(), nullptr));
        PutFile(target_ + "\\a.dll", OldA);
    }
    void TearDown() override
    {
        DeleteTree();
        EndToEndTest::TearDown();
    }

    // A sub-key of this test's key, as the package names it under the root.
    std::string SubKey(const std::string& name) const { return base_ + "\\" + name; }
    // The same as reg names it.
    std::string RegKey(const std::string& name) const { return "HKCU\\" + SubKey(name); }

    void RegAdd(const std::string& arguments) const
    {
        std::string output;
        ASSERT_EQ(RunCommand("reg.exe add " + arguments + " /f", &output), 0) << arguments << ": " << output;
    }
    // The values of a key as reg query lists them, "name type data" each
    // with the columns' blanks reduced to one, sorted; empty for a missing
    // key.
    Names RegQuery(const std::string& key) const
    {
        std::string output;
        if (RunCommand("reg.exe query \"" + key + "\"", &output) != 0) return {};
        Names values;
        size_t start = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            std::string line = output.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.starts_with("    ")) continue;  // the key's own line, blank lines
            std::string value;
            for (size_t i = 4; i < line.size(); ++i) {
                if (line[i] == ' ' && line.compare(i, 4, "    ") == 0) {
                    value += ' ';
                    i += 3;
                } else {
                    value += line[i];
                }
            }
            values.push_back(value);
        }
        std::sort(values.begin(), values.end());
        return values;
    }

    // The header checks value "InstallPath" of key "App".
    ByteVector Header() const
    {
        ByteVector body;
        EXPECT_TRUE(WriteRegistryHeader(body, {.RootKey = CurrentUser, .SubKey = SubKey("App"),
                                               .ValueName = "InstallPath", .Unused = 0x12345678, .Unused2 = 0x9A}));
        return body;
    }

    // Runs a package that upgrades a.dll and then applies the blocks, as
    // the program appName; returns the log once the run has ended.
    Names RunWithBlock(const ByteVector& body) { return RunWithBlocks({body}); }
    Names RunWithBlocks(const std::vector<ByteVector>& bodies, const std::string& appName = "upgrade.exe")
    {
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {OldA, NewA}));
        for (const ByteVector& body : bodies) EXPECT_TRUE(WriteRegistryBlock(entries, body));
        const std::string app = MakeApplier(appName, UserFolderData("bak", entries));
        Start(Quote(app) + " " + Quote(target_));
        HWND window = driver::WaitForMainWindow(process_.Id);
        if (window == nullptr || !driver::WaitForIdle(window, 30000)) {
            ADD_FAILURE() << "the run did not end";
            return {};
        }
        const Names log = LogItems(window);
        driver::RequestClose(window);
        // Success is told by the exit code exactly where the log tells it.
        const int exitCode = driver::WaitForExit(process_);
        EXPECT_EQ(exitCode == 0, Joined(log).find("已順利套用升級檔!") != std::string::npos) << exitCode;
        return log;
    }

    static std::string Joined(const Names& lines)
    {
        std::string text;
        for (const std::string& line : lines) text += line;
        return text;
    }

    void ExpectRolledBack() const
    {
        EXPECT_EQ(ReadWholeFile(target_ + "\\a.dll"), OldA);
        EXPECT_EQ(FolderEntries(target_), Names{"a.dll"});
    }

    std::string target_;

    static void DeleteKey(const std::string& key)
    {
        std::string output;  // a key that is not there is reported there
        (void)RunCommand("reg.exe delete \"" + key + "\" /f", &output);
    }

private:
    void DeleteTree() const { DeleteKey("HKCU\\" + base_); }

    std::string base_;
};

// A value as the system's wide calls see it, under HKEY_CURRENT_USER: its
// type and bytes. The name is in the code page, as a package holds it.
std::wstring WideName(const std::string& name)
{
    std::wstring wide(name.size(), L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

void SetRawValue(const std::string& subKey, const std::string& name, DWORD type, const ByteVector& data)
{
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                              nullptr),
              ERROR_SUCCESS);
    // The call takes a zero character behind a string's bytes for its end:
    // none follows here.
    ByteVector followed = data;
    followed.insert(followed.end(), {0xFF, 0xFF, 0xFF});
    ASSERT_EQ(RegSetValueExW(key.Get(), WideName(name).c_str(), 0, type, followed.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

// False when the value is not there.
bool ReadRawValue(const std::string& subKey, const std::string& name, DWORD& type, ByteVector& data)
{
    ScopedKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return false;
    data.assign(4096, 0);
    auto size = static_cast<DWORD>(data.size());
    if (RegQueryValueExW(key.Get(), WideName(name).c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    return true;
}

// A later block fails, and the values that the run had set come back as
// they were, type and bytes. On 95/98/Me (the applier's Windows version set
// to win98) the registry keeps text in the code page and the wide calls
// are stubs: the applier reads and writes the values with the ANSI calls
// there, and the values of text the code page holds (or of no text) come
// back so.
TEST_F(RegistryTest, RollbackPutsBackTheValuesAsTheyWere)
{
    using namespace std::string_view_literals;
    struct Value {
        const char* Name;
        bool Present;
        DWORD Type;
        ByteVector Data;
        bool OnWin98;  // held by the code page
    } const values[] = {
        {"Text", true, REG_SZ, Utf16Bytes(u"Caf\u00e9 \u00fc \u2603\0"sv), false},
        {"Odd length", true, REG_SZ, ByteVector{'a', 0, 'b', 0, 'c'}, false},
        {"Several", true, REG_MULTI_SZ, Utf16Bytes(u"\u00e9\0\u2603\0\0"sv), false},
        {"Expandable", true, REG_EXPAND_SZ, Utf16Bytes(u"%TEMP%\\\u4e2d\u6587\0"sv), true},
        {"中文", true, REG_SZ, Utf16Bytes(u"\u4e2d\u6587\0"sv), true},
        {"Binary", true, REG_BINARY, ByteVector{0, 1, 0, 0xFF, 0}, true},
        {"Number", true, REG_DWORD, ByteVector{0x78, 0x56, 0x34, 0x12}, true},
        {"Empty", true, REG_SZ, Utf16Bytes(u"\0"sv), true},
        // 95/98/Me take a string's length from its text: none is of no bytes.
        {"No bytes", true, REG_SZ, {}, false},
        {"Absent", false, 0, {}, true},
    };
    constexpr char Win98Defaults[] = "Software\\Wine\\AppDefaults\\upgrade98.exe";
    RegAdd(std::string("\"HKCU\\") + Win98Defaults + "\" /v Version /d win98");
    for (const bool win98 : {false, true}) {
        SCOPED_TRACE(win98 ? "95/98/Me" : "NT family");
        DeleteKey(RegKey("Settings"));
        RegAdd("\"" + RegKey("App") + "\" /v InstallPath /d C:\\app");
        RegAdd("\"" + RegKey("App") + "\" /v Gate /d open");
        for (const Value& v : values) {
            if (v.Present && (v.OnWin98 || !win98)) {
                ASSERT_NO_FATAL_FAILURE(SetRawValue(SubKey("Settings"), v.Name, v.Type, v.Data));
            }
        }
        // The first block sets every value and empties the gate that the
        // second one's header checks: only the registry pass fails.
        ByteVector first = Header();
        ASSERT_TRUE(WriteOpenKeyCommand(first, CurrentUser, SubKey("Settings")));
        for (const Value& v : values) ASSERT_TRUE(WriteSetValueCommand(first, v.Name, TypeString, StringData("set")));
        ASSERT_TRUE(WriteOpenKeyCommand(first, CurrentUser, SubKey("App")));
        ASSERT_TRUE(WriteSetValueCommand(first, "Gate", TypeString, StringData("")));
        WriteRegistryEnd(first);
        ByteVector second;
        ASSERT_TRUE(WriteRegistryHeader(second, {.RootKey = CurrentUser, .SubKey = SubKey("App"), .ValueName = "Gate"}));
        WriteRegistryEnd(second);

        EXPECT_THAT(Joined(RunWithBlocks({first, second}, win98 ? "upgrade98.exe" : "upgrade.exe")),
                    HasSubstr(InstallPathFailed));
        ExpectRolledBack();
        for (const Value& v : values) {
            if (win98 && !v.OnWin98) continue;
            SCOPED_TRACE(v.Name);
            DWORD type = 0;
            ByteVector data;
            ASSERT_EQ(ReadRawValue(SubKey("Settings"), v.Name, type, data), v.Present);
            if (!v.Present) continue;
            EXPECT_EQ(type, v.Type);
            EXPECT_EQ(data, v.Data);
        }
        EXPECT_THAT(RegQuery(RegKey("App")), ::testing::Contains("Gate REG_SZ open"));
    }
    DeleteKey(std::string("HKCU\\") + Win98Defaults);
}

TEST_F(RegistryTest, MissingOrEmptyInstallValueIsReportedAndRollsBackTheFiles)
{
    struct Case {
        const char* What;
        const char* Add;  // reg add arguments after the key; null: the key is not made
    } const cases[] = {
        {"no key", nullptr},
        {"no value", "/v Other /d C:\\app"},
        {"empty value", "/v InstallPath /d \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DeleteKey(RegKey("App"));
        if (c.Add != nullptr) RegAdd("\"" + RegKey("App") + "\" " + c.Add);
        RegAdd("\"" + RegKey("Settings") + "\" /v Kept /d before");
        ByteVector body = Header();
        ASSERT_TRUE(WriteOpenKeyCommand(body, CurrentUser, SubKey("Settings")));
        ASSERT_TRUE(WriteSetValueCommand(body, "Kept", TypeString, StringData("after")));
        WriteRegistryEnd(body);

        const std::string log = Joined(RunWithBlock(body));
        EXPECT_THAT(log, HasSubstr(InstallPathFailed));
        EXPECT_THAT(log, Not(HasSubstr(Applied)));
        ExpectRolledBack();
        EXPECT_EQ(RegQuery(RegKey("Settings")), Names{"Kept REG_SZ before"});
    }
}

TEST_F(RegistryTest, HeaderAndEndAloneChangeNothing)
{
    RegAdd("\"" + RegKey("App") + "\" /v InstallPath /d C:\\app");
    ByteVector body = Header();
    WriteRegistryEnd(body);

    EXPECT_THAT(Joined(RunWithBlock(body)), HasSubstr(Applied));
    EXPECT_EQ(ReadWholeFile(target_ + "\\a.dll"), NewA);
    EXPECT_EQ(RegQuery(RegKey("App")), Names{"InstallPath REG_SZ C:\\app"});
}

TEST_F(RegistryTest, CommandsOpenKeysAndSetValuesOfEachType)
{
    RegAdd("\"" + RegKey("App") + "\" /v InstallPath /d C:\\app");
    RegAdd("\"" + RegKey("First") + "\" /v Before /d untouched");
    RegAdd("\"" + RegKey("Second") + "\" /v Text /d old");
    ByteVector body = Header();
    WriteRegistryCode(body, 0x07);  // unknown codes are passed over
    ASSERT_TRUE(WriteOpenKeyCommand(body, CurrentUser, SubKey("First")));
    ASSERT_TRUE(WriteOpenKeyCommand(body, CurrentUser, SubKey("Second")));  // the later one counts
    ASSERT_TRUE(WriteSetValueCommand(body, "Text", TypeString, StringData("new text")));
    WriteRegistryCode(body, 0xFF);
    ASSERT_TRUE(WriteSetValueCommand(body, "Number", TypeDword, ByteVector{0x78, 0x56, 0x34, 0x12}));
    ASSERT_TRUE(WriteSetValueCommand(body, "Blob", TypeBinary, ByteVector{0x01, 0x00, 0xAB, 0xFF}));
    WriteRegistryEnd(body);

    EXPECT_THAT(Joined(RunWithBlock(body)), HasSubstr(Applied));
    EXPECT_EQ(ReadWholeFile(target_ + "\\a.dll"), NewA);
    EXPECT_EQ(RegQuery(RegKey("First")), Names{"Before REG_SZ untouched"});
    EXPECT_EQ(RegQuery(RegKey("Second")),
              (Names{"Blob REG_BINARY 0100ABFF", "Number REG_DWORD 0x12345678", "Text REG_SZ new text"}));
}

// A block that would fail is found by the check pass, which opens every key
// the block needs as the registry pass would: the run stops before the
// commit, and no value of the block is set.
TEST_F(RegistryTest, KeysThatCannotBeWrittenStopTheRunBeforeAnythingChanges)
{
    RegAdd("\"" + RegKey("App") + "\" /v InstallPath /d C:\\app");
    RegAdd("\"" + RegKey("Settings") + "\" /v Early /d before");

    // A key that does not exist is not made.
    ByteVector missingKey = Header();
    ASSERT_TRUE(WriteOpenKeyCommand(missingKey, CurrentUser, SubKey("Settings")));
    ASSERT_TRUE(WriteSetValueCommand(missingKey, "Early", TypeString, StringData("after")));
    ASSERT_TRUE(WriteOpenKeyCommand(missingKey, CurrentUser, SubKey("Missing")));
    ASSERT_TRUE(WriteSetValueCommand(missingKey, "Late", TypeString, StringData("never")));
    WriteRegistryEnd(missingKey);

    std::string log = Joined(RunWithBlock(missingKey));
    EXPECT_THAT(log, HasSubstr(RegistryDenied));
    EXPECT_THAT(log, Not(HasSubstr(Applied)));
    ExpectRolledBack();
    EXPECT_EQ(RegQuery(RegKey("Settings")), Names{"Early REG_SZ before"});
    EXPECT_EQ(RegQuery(RegKey("Missing")), Names{});

    // Before any command 1 the current key is the header's, open for
    // reading only.
    ByteVector readOnly = Header();
    ASSERT_TRUE(WriteSetValueCommand(readOnly, "Sneaked", TypeString, StringData("in")));
    WriteRegistryEnd(readOnly);

    log = Joined(RunWithBlock(readOnly));
    EXPECT_THAT(log, HasSubstr(RegistryDenied));
    ExpectRolledBack();
    EXPECT_EQ(RegQuery(RegKey("App")), Names{"InstallPath REG_SZ C:\\app"});
}

}  // namespace
