// Registry blocks in-process: the header's check, each command, the limits
// of the body, the keys a block leaves open (none), and the registry pass
// within a run.
#include <gmock/gmock.h>

#include "engine/apply_run.h"
#include "engine/registry_changes.h"
#include "messages/output_log.h"
#include "support/file_ops.h"
#include "support/handles_win32.h"
#include "tests/tools/test_bytes.h"
#include "tests/engine/engine_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr uint32_t LocalMachine = 0x80000002;  // as packages store HKEY_LOCAL_MACHINE
constexpr uint8_t UnknownCodes[] = {0x03, 0x04, 0xFF};

// Where the body starts in the test payloads: not at 0, as in a package.
constexpr int32_t BodyOffset = 3;

ByteVector Filled(size_t size, uint8_t byte)
{
    return ByteVector(size, byte);
}

class RegistryBlocks : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        key_.SetString("InstallPath", "C:\\app");
        key_.SetString("Empty", "");
        key_.SetBinary("Huge", Filled(RegistryBufferSize + 1, 'x'));
        key_.SetBinary("Full", Filled(RegistryBufferSize, 'x'));
        MakeKey("Target");
        MakeKey("Other");
    }

    std::string SubKey(const std::string& name) const { return key_.SubKey() + "\\" + name; }

    void MakeKey(const std::string& name) const
    {
        HKEY made = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SubKey(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &made, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(made);
    }

    // A header that checks the named value of the test's key.
    ByteVector Header(const std::string& valueName = "InstallPath", const std::string& subKey = {}) const
    {
        ByteVector body;
        EXPECT_TRUE(WriteRegistryHeader(body, {.RootKey = LocalMachine,
                                               .SubKey = subKey.empty() ? key_.SubKey() : subKey,
                                               .ValueName = valueName}));
        return body;
    }

    // Applies the body as a registry block whose bytes stand between two
    // others in the payload; the last one is the end of the payload. The
    // block's Length is the body's, unless given.
    ResultCode Apply(const ByteVector& body, int32_t length = -1)
    {
        ByteVector payload(BodyOffset, 0xEE);
        PutBytes(payload, body);
        payload.push_back(0xAB);
        UsePayload(payload);
        run_.Entry.BodyStart = BodyOffset;
        run_.Entry.BodyLength = length >= 0 ? length : static_cast<int32_t>(body.size());
        return ApplyRegistryBlock(run_, 0, EntryKind::RegistryBlock);
    }

    // The value's type and data; false when it is not there.
    bool ReadValue(const std::string& keyName, const std::string& valueName, DWORD& type, ByteVector& data) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        data.assign(4096, 0);
        DWORD size = static_cast<DWORD>(data.size());
        const bool found =
            RegQueryValueExA(key, valueName.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        data.resize(found ? size : 0);
        return found;
    }
    // Ends first (a block's header and commands) by setting the test key's
    // "Gate" to gate, and adds it to entries with a block whose header checks
    // "Gate": an empty gate makes that block fail in the registry pass only,
    // since the check pass tries both blocks before either sets anything.
    void AddGatedBlocks(ByteVector& entries, ByteVector first, const std::string& gate) const
    {
        ASSERT_TRUE(WriteOpenKeyCommand(first, LocalMachine, key_.SubKey()));
        ASSERT_TRUE(WriteSetValueCommand(first, "Gate", REG_SZ, Bytes(std::string_view(gate.c_str(), gate.size() + 1))));
        WriteRegistryEnd(first);
        ASSERT_TRUE(WriteRegistryBlock(entries, first));
        ByteVector second = Header("Gate");
        WriteRegistryEnd(second);
        ASSERT_TRUE(WriteRegistryBlock(entries, second));
    }

    bool HasValue(const std::string& keyName, const std::string& valueName) const
    {
        DWORD type = 0;
        ByteVector data;
        return ReadValue(keyName, valueName, type, data);
    }

    TestRegistryKey key_;
};

TEST_F(RegistryBlocks, HeaderNamesAValueThatMustBeThereAndNotEmpty)
{
    struct Case {
        const char* What;
        std::string ValueName;
        std::string SubKey;
        ResultCode Result;
    } const cases[] = {
        {"a value with text", "InstallPath", {}, ResultCode::Ok},
        {"a value that fills the buffer", "Full", {}, ResultCode::Ok},
        {"no such key", "InstallPath", SubKey("Nowhere"), ResultCode::InstallPathMissing},
        {"no such value", "Nothing", {}, ResultCode::InstallPathMissing},
        {"an empty value", "Empty", {}, ResultCode::InstallPathMissing},
        {"a value longer than the buffer", "Huge", {}, ResultCode::InstallPathMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ByteVector body = Header(c.ValueName, c.SubKey);
        ASSERT_TRUE(WriteOpenKeyCommand(body, LocalMachine, SubKey("Target")));
        ASSERT_TRUE(WriteSetValueCommand(body, "Set", REG_SZ, Bytes(std::string_view("v", 2))));
        WriteRegistryEnd(body);
        EXPECT_EQ(Apply(body), c.Result);
        EXPECT_EQ(HasValue(SubKey("Target"), "Set"), c.Result == ResultCode::Ok);
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SubKey("Target").c_str(), "Set");
    }
}

TEST_F(RegistryBlocks, CommandsRunInOrderUpToTheEnd)
{
    ByteVector body = Header();
    PutBytes(body, UnknownCodes);
    ASSERT_TRUE(WriteOpenKeyCommand(body, LocalMachine, SubKey("Other")));
    ASSERT_TRUE(WriteOpenKeyCommand(body, LocalMachine, SubKey("Target")));
    ASSERT_TRUE(WriteSetValueCommand(body, "Text", REG_SZ, Bytes(std::string_view("text", 5))));
    PutBytes(body, UnknownCodes);
    ASSERT_TRUE(WriteSetValueCommand(body, "Number", REG_DWORD, ByteVector{0x78, 0x56, 0x34, 0x12}));
    ASSERT_TRUE(WriteSetValueCommand(body, "Bytes", REG_BINARY, Filled(RegistryBufferSize, 0x5A)));
    ASSERT_TRUE(WriteSetValueCommand(body, "", REG_SZ, Bytes(std::string_view("default", 8))));
    WriteRegistryEnd(body);
    const auto blockEnd = static_cast<int32_t>(body.size());
    // Commands after the end are not the block's.
    ASSERT_TRUE(WriteSetValueCommand(body, "After", REG_SZ, Bytes(std::string_view("no", 3))));

    ASSERT_EQ(Apply(body, blockEnd), ResultCode::Ok);
    // The block is read with a reader of its own: the section's walk goes
    // on from where it stood.
    EXPECT_EQ(PayloadPosition(run_.Reader), 0);

    struct Expected {
        const char* Name;
        DWORD Type;
        ByteVector Data;
    } const values[] = {
        {"Text", REG_SZ, Bytes(std::string_view("text", 5))},
        {"Number", REG_DWORD, ByteVector{0x78, 0x56, 0x34, 0x12}},
        {"Bytes", REG_BINARY, Filled(RegistryBufferSize, 0x5A)},
        {"", REG_SZ, Bytes(std::string_view("default", 8))},
    };
    for (const Expected& v : values) {
        SCOPED_TRACE(v.Name);
        DWORD type = 0;
        ByteVector data;
        ASSERT_TRUE(ReadValue(SubKey("Target"), v.Name, type, data));
        EXPECT_EQ(type, v.Type);
        EXPECT_EQ(data, v.Data);
    }
    EXPECT_FALSE(HasValue(SubKey("Target"), "After"));
    EXPECT_FALSE(HasValue(SubKey("Other"), "Text"));
}

TEST_F(RegistryBlocks, FailuresKeepWhatEarlierCommandsSet)
{
    struct Case {
        const char* What;
        ByteVector Commands;  // after the header; Early is set first where there is a Target key
        ResultCode Result;
        bool EarlySet;
    };
    std::vector<Case> cases;
    {
        ByteVector c;
        EXPECT_TRUE(WriteSetValueCommand(c, "Early", REG_SZ, Bytes(std::string_view("x", 2))));
        cases.push_back({"set before any open: the header's key is read-only", c, ResultCode::RegistryDenied, false});
    }
    {
        ByteVector c;
        EXPECT_TRUE(WriteOpenKeyCommand(c, LocalMachine, SubKey("Target")));
        EXPECT_TRUE(WriteSetValueCommand(c, "Early", REG_SZ, Bytes(std::string_view("x", 2))));
        EXPECT_TRUE(WriteOpenKeyCommand(c, LocalMachine, SubKey("Missing")));
        WriteRegistryEnd(c);
        cases.push_back({"open of a key that does not exist", c, ResultCode::RegistryDenied, true});
    }
    {
        ByteVector c;
        EXPECT_TRUE(WriteOpenKeyCommand(c, LocalMachine, SubKey("Target")));
        EXPECT_TRUE(WriteSetValueCommand(c, "Early", REG_SZ, Bytes(std::string_view("x", 2))));
        EXPECT_TRUE(WriteSetValueCommand(c, "TooLong", REG_BINARY, Filled(RegistryBufferSize + 1, 1)));
        WriteRegistryEnd(c);
        cases.push_back({"data longer than the buffer", c, ResultCode::DamagedPackage, true});
    }
    {
        ByteVector c;
        EXPECT_TRUE(WriteOpenKeyCommand(c, LocalMachine, SubKey("Target")));
        EXPECT_TRUE(WriteSetValueCommand(c, "Early", REG_SZ, Bytes(std::string_view("x", 2))));
        cases.push_back({"no end: the commands run past the payload", c, ResultCode::DamagedPackage, true});
    }
    {
        ByteVector c;
        EXPECT_TRUE(WriteOpenKeyCommand(c, LocalMachine, SubKey("Target")));
        EXPECT_TRUE(WriteSetValueCommand(c, "Early", REG_SZ, Bytes(std::string_view("x", 2))));
        EXPECT_TRUE(WriteSetValueCommand(c, "Cut", REG_BINARY, Filled(50, 1)));
        c.resize(c.size() - 20);
        cases.push_back({"data cut short by the payload's end", c, ResultCode::DamagedPackage, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ByteVector body = Header();
        PutBytes(body, c.Commands);
        EXPECT_EQ(Apply(body), c.Result);
        EXPECT_EQ(HasValue(SubKey("Target"), "Early"), c.EarlySet);
        EXPECT_FALSE(HasValue(key_.SubKey(), "Early"));
        EXPECT_FALSE(HasValue(SubKey("Target"), "TooLong"));
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SubKey("Target").c_str(), "Early");
    }

    // A header cut short.
    const ByteVector header = Header();
    ByteVector cut(header.begin(), header.begin() + 6);
    ByteVector payload(BodyOffset, 0xEE);
    PutBytes(payload, cut);
    UsePayload(payload);
    run_.Entry.BodyStart = BodyOffset;
    run_.Entry.BodyLength = static_cast<int32_t>(cut.size());
    EXPECT_EQ(ApplyRegistryBlock(run_, 0, EntryKind::RegistryBlock), ResultCode::DamagedPackage);
}

// The handle a new key gets: the system hands out the lowest free handle
// value, so a key left open anywhere shows as a different value here.
uintptr_t NextKeyHandle(const std::string& subKey)
{
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &probe), ERROR_SUCCESS);
    RegCloseKey(probe);
    return reinterpret_cast<uintptr_t>(probe);
}

TEST_F(RegistryBlocks, EveryKeyABlockOpensIsClosed)
{
    ByteVector succeeds = Header();
    ASSERT_TRUE(WriteOpenKeyCommand(succeeds, LocalMachine, SubKey("Other")));
    ASSERT_TRUE(WriteOpenKeyCommand(succeeds, LocalMachine, SubKey("Target")));
    WriteRegistryEnd(succeeds);
    ByteVector fails = Header();
    ASSERT_TRUE(WriteOpenKeyCommand(fails, LocalMachine, SubKey("Other")));
    ASSERT_TRUE(WriteOpenKeyCommand(fails, LocalMachine, SubKey("Missing")));
    ByteVector damaged = Header();
    ASSERT_TRUE(WriteOpenKeyCommand(damaged, LocalMachine, SubKey("Target")));
    ByteVector noValue = Header("Nothing");

    for (const ByteVector* body : {&succeeds, &fails, &damaged, &noValue}) {
        ByteVector payload(BodyOffset, 0xEE);
        PutBytes(payload, *body);
        UsePayload(payload);
        run_.Entry.BodyStart = BodyOffset;
        const uintptr_t lowest = NextKeyHandle(SubKey("Target"));
        // The measure works: a key left open moves the next handle on.
        HKEY held = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SubKey("Other").c_str(), 0, KEY_READ, &held), ERROR_SUCCESS);
        const bool measurable = NextKeyHandle(SubKey("Target")) != lowest;
        RegCloseKey(held);
        if (!measurable) GTEST_SKIP() << "handle values are not handed out lowest first here";

        (void)ApplyRegistryBlock(run_, 0, EntryKind::RegistryBlock);
        EXPECT_EQ(NextKeyHandle(SubKey("Target")), lowest);
    }
}

TEST_F(RegistryBlocks, OtherKindsAreNotTouched)
{
    run_.Reader.File = NoFile;  // nothing to read
    for (const EntryKind kind : {EntryKind::PatchedFile, EntryKind::AddedFile, EntryKind::RemovedFile}) {
        EXPECT_EQ(ApplyRegistryBlock(run_, 0, kind), ResultCode::Ok);
    }
}

TEST_F(RegistryBlocks, RegistryPassFollowsTheCommitAndABlockThatWouldFailStopsTheRunBeforeIt)
{
    constexpr char Old[] = "the installed version";
    constexpr char New[] = "the new version, as built";
    struct Case {
        const char* What;
        const char* CheckedValue;
        ResultCode Result;
        const char* Message;  // part of the message printed
    } const cases[] = {
        {"applied", "InstallPath", ResultCode::Ok, nullptr},
        {"install path missing", "Nothing", ResultCode::InstallPathMissing, "查詢軟體的「安裝路徑」登錄資料失敗!"},
        {"a key that cannot be opened", "InstallPath", ResultCode::RegistryDenied, "存取登錄資料遭拒。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Install("a.dll", Old);
        (void)DeleteForced(Installed("n.txt"));
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {Old, New}));
        ByteVector body = Header(c.CheckedValue);
        ASSERT_TRUE(WriteOpenKeyCommand(body, LocalMachine, SubKey("Target")));
        ASSERT_TRUE(WriteSetValueCommand(body, "Run", REG_SZ, Bytes(std::string_view("1", 2))));
        if (c.Result == ResultCode::RegistryDenied) {
            ASSERT_TRUE(WriteOpenKeyCommand(body, LocalMachine, SubKey("Missing")));
        }
        WriteRegistryEnd(body);
        ASSERT_TRUE(WriteRegistryBlock(entries, body));
        AddAdded(entries, "n.txt", "after the block");  // read from behind the block's end
        UseSection("bak", entries);
        ResetLog();

        EXPECT_EQ(ExecuteApplyRun(run_), c.Result);
        if (c.Result == ResultCode::Ok) {
            EXPECT_EQ(Content("a.dll"), New);
            EXPECT_EQ(Content("n.txt"), "after the block");
            EXPECT_TRUE(HasValue(SubKey("Target"), "Run"));
        } else {
            // The check pass tries the block's keys and value, so the run
            // stops before the commit: no file moves and no value is set
            // (a package for the other registry view, say).
            EXPECT_THAT(LogText(), HasSubstr(c.Message));
            EXPECT_EQ(Content("a.dll"), Old);
            EXPECT_EQ(Entries(), (std::vector<std::string>{"a.dll"}));
            EXPECT_FALSE(HasValue(SubKey("Target"), "Run"));
        }
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SubKey("Target").c_str(), "Run");
        (void)DeleteForced(Installed("bak\\a.dll"));
        RemoveFolder(Installed("bak"));
    }
}

// A block that fails after others set values: the rollback puts back what
// each value held, and deletes those that were not there. The second
// block's header checks a value that the first one empties, so the check
// pass finds both in order and the failure comes only in the registry pass.
TEST_F(RegistryBlocks, RollbackPutsBackEveryValueTheRunSet)
{
    constexpr char Old[] = "the installed version";
    constexpr char New[] = "the new version, as built";
    Install("a.dll", Old);
    key_.SetString("Gate", "open");
    HKEY target = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SubKey("Target").c_str(), 0, KEY_ALL_ACCESS, &target), ERROR_SUCCESS);
    const ByteVector former{1, 2, 3, 4, 5};
    ASSERT_EQ(RegSetValueExA(target, "Run", 0, REG_BINARY, former.data(), 5), ERROR_SUCCESS);
    RegCloseKey(target);

    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    ByteVector first = Header();
    ASSERT_TRUE(WriteOpenKeyCommand(first, LocalMachine, SubKey("Target")));
    ASSERT_TRUE(WriteSetValueCommand(first, "Run", REG_SZ, Bytes(std::string_view("1", 2))));
    ASSERT_TRUE(WriteSetValueCommand(first, "Run", REG_SZ, Bytes(std::string_view("2", 2))));
    ASSERT_TRUE(WriteSetValueCommand(first, "Fresh", REG_DWORD, ByteVector{7, 0, 0, 0}));
    ASSERT_NO_FATAL_FAILURE(AddGatedBlocks(entries, first, ""));
    UseSection("bak", entries);

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::InstallPathMissing);
    EXPECT_EQ(Content("a.dll"), Old);
    DWORD type = 0;
    ByteVector data;
    ASSERT_TRUE(ReadValue(SubKey("Target"), "Run", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(data, former);
    EXPECT_FALSE(HasValue(SubKey("Target"), "Fresh"));
    ASSERT_TRUE(ReadValue(key_.SubKey(), "Gate", type, data));
    EXPECT_EQ(data, Bytes(std::string_view("open", 5)));
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SubKey("Target").c_str(), "Run");
}

// A name of the package (code page bytes) as the system's wide calls take it.
std::wstring WideName(const std::string& name)
{
    std::wstring wide(name.size(), L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

// What the values a run set held before come back exactly, through a
// rollback: every type, strings with characters the code page lacks, odd
// lengths, embedded zeros, no bytes at all, longer than a block's values,
// a name outside ASCII, and values that were not there.
TEST_F(RegistryBlocks, RollbackPutsBackEveryFormerValueByteForByte)
{
    using namespace std::string_view_literals;
    struct Case {
        std::string Name;
        bool Present;
        DWORD Type;
        ByteVector Data;
    } const cases[] = {
        {"Text", true, REG_SZ, Utf16Bytes(u"Caf\u00e9 \u00fc \u2603\0"sv)},
        {"Big5 and beyond", true, REG_SZ, Utf16Bytes(u"\u4e2d\u6587 \u2603\0"sv)},
        {"Odd length", true, REG_SZ, ByteVector{'a', 0, 'b', 0, 'c'}},
        {"No closing zero", true, REG_SZ, Utf16Bytes(u"no end"sv)},
        {"Embedded zero", true, REG_SZ, Utf16Bytes(u"a\0b\0"sv)},
        {"Surrogates, one unpaired", true, REG_SZ, ByteVector{0x3D, 0xD8, 0x00, 0xDE, ' ', 0, 0x00, 0xD8, 0, 0}},
        {"Empty string", true, REG_SZ, Utf16Bytes(u"\0"sv)},
        {"No bytes", true, REG_SZ, {}},
        {"Expandable", true, REG_EXPAND_SZ, Utf16Bytes(u"%TEMP%\\\u2603\0"sv)},
        {"Several", true, REG_MULTI_SZ, Utf16Bytes(u"Caf\u00e9\0\u2603\0\0"sv)},
        {"Binary", true, REG_BINARY, ByteVector{0, 1, 0, 0xFF, 0}},
        {"Number", true, REG_DWORD, ByteVector{0x78, 0x56, 0x34, 0x12}},
        {"Big-endian", true, REG_DWORD_BIG_ENDIAN, ByteVector{0x12, 0x34, 0x56, 0x78}},
        {"Wide number", true, REG_QWORD, ByteVector{1, 2, 3, 4, 5, 6, 7, 8}},
        {"None", true, REG_NONE, {}},
        {"Unknown type", true, 0x4242, ByteVector{'x', 0, 'y'}},
        {"Long", true, REG_BINARY, PatternBytes(5 * RegistryBufferSize)},
        {"設定", true, REG_SZ, Utf16Bytes(u"\u2603\0"sv)},
        {"Absent", false, 0, {}},
    };
    Install("a.dll", "the installed version");
    key_.SetString("Gate", "open");
    {
        ScopedKey target;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SubKey("Target").c_str(), 0, KEY_ALL_ACCESS, target.Receive()),
                  ERROR_SUCCESS);
        for (const Case& c : cases) {
            if (!c.Present) continue;
            // The call takes a zero character behind a string's bytes for
            // its end: none follows here.
            ByteVector followed = c.Data;
            followed.insert(followed.end(), {0xFF, 0xFF, 0xFF});
            ASSERT_EQ(RegSetValueExW(target.Get(), WideName(c.Name).c_str(), 0, c.Type, followed.data(),
                                     static_cast<DWORD>(c.Data.size())),
                      ERROR_SUCCESS)
                << c.Name;
        }
    }
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {"the installed version", "the new version"}));
    ByteVector first = Header();
    ASSERT_TRUE(WriteOpenKeyCommand(first, LocalMachine, SubKey("Target")));
    for (const Case& c : cases) ASSERT_TRUE(WriteSetValueCommand(first, c.Name, REG_SZ, Bytes("set\0"sv)));
    ASSERT_NO_FATAL_FAILURE(AddGatedBlocks(entries, first, ""));
    UseSection("bak", entries);

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::InstallPathMissing);
    EXPECT_EQ(Content("a.dll"), "the installed version");
    ScopedKey target;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SubKey("Target").c_str(), 0, KEY_READ, target.Receive()), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DWORD type = 0;
        ByteVector data(8 * RegistryBufferSize);
        auto size = static_cast<DWORD>(data.size());
        const LONG status = RegQueryValueExW(target.Get(), WideName(c.Name).c_str(), nullptr, &type, data.data(), &size);
        ASSERT_EQ(status == ERROR_SUCCESS, c.Present) << status;
        if (!c.Present) continue;
        data.resize(size);
        EXPECT_EQ(type, c.Type);
        EXPECT_EQ(data, c.Data);
    }
}

// A file renamed in the new version is patched from its old name, which the
// same package retires: the check pass builds it before the commit moves
// anything. Applied, the old name goes to the backup folder; rolled back
// (a later block fails), the folder is the old version again.
TEST_F(RegistryBlocks, RenamedFilePatchedFromItsRetiredOldNameAppliesAndRollsBackWhole)
{
    constexpr char Old[] = "the installed version, under its old name";
    constexpr char New[] = "the new version, under its new name";
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        (void)DeleteForced(Installed("new.txt"));
        (void)DeleteForced(Installed("bak\\old.txt"));
        RemoveFolder(Installed("bak"));
        Install("old.txt", Old);
        key_.SetString("Gate", "open");
        PatchedFileFields renamed = PatchedChain("new.txt", {Old, New});
        renamed.Variants[0].Record.SourceName = "old.txt";
        ByteVector entries;
        AddPatched(entries, renamed);
        AddRemoved(entries, "old.txt");
        ASSERT_NO_FATAL_FAILURE(AddGatedBlocks(entries, Header(), failing ? "" : "x"));
        UseSection("bak", entries);

        EXPECT_EQ(ExecuteApplyRun(run_), failing ? ResultCode::InstallPathMissing : ResultCode::Ok);
        if (failing) {
            EXPECT_EQ(Entries(), (std::vector<std::string>{"old.txt"}));
            EXPECT_EQ(Content("old.txt"), Old);
        } else {
            EXPECT_EQ(Entries(), (std::vector<std::string>{"bak", "new.txt"}));
            EXPECT_EQ(Content("new.txt"), New);
            EXPECT_EQ(Content("bak\\old.txt"), Old);
        }
    }
}

// Killed after a registry block failed, before the rollback began: a block
// that would fail again (its key does not exist) is not run forward again
// and again; the run is undone as its rollback would have, the older backup
// copy it had kept aside included, and the run then stops at the block.
TEST_F(RegistryBlocks, InterruptedRunWhoseBlockWouldFailAgainIsUndone)
{
    constexpr char Old[] = "the installed version";
    constexpr char New[] = "the new version, as built";
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {Old, New}));
    ByteVector body = Header();
    ASSERT_TRUE(WriteOpenKeyCommand(body, LocalMachine, SubKey("Missing")));
    ASSERT_TRUE(WriteSetValueCommand(body, "Run", REG_SZ, Bytes(std::string_view("1", 2))));
    WriteRegistryEnd(body);
    ASSERT_TRUE(WriteRegistryBlock(entries, body));
    UseSection("bak", entries);
    // The commit had kept the older copy aside and put the new file in place.
    const std::string scratch = Installed("PATCH0.TMP");
    Install("a.dll", New);
    Install("bak\\a.dll", Old);
    Install("PATCH0.TMP\\QRVOLD.TMP\\a.dll", "an older copy");
    std::string journal = "COMMIT\n";
    for (const auto& [from, to] : {std::pair{Installed("bak\\a.dll"), scratch + "\\QRVOLD.TMP\\a.dll"},
                                   std::pair{Installed("a.dll"), Installed("bak\\a.dll")},
                                   std::pair{scratch + "\\a.dll", Installed("a.dll")}}) {
        journal += "MOVE\n" + from + "\n" + to + "\n";
    }
    Install("PATCH0.TMP\\QRVJRNL.TMP", KilledRunJournal(journal));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ResetLog();
        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::RegistryDenied);
        EXPECT_THAT(LogText(), Not(HasSubstr("接續完成")));
        EXPECT_EQ(Content("a.dll"), Old);
        EXPECT_EQ(Content("bak\\a.dll"), "an older copy");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"a.dll", "bak"}));
        EXPECT_FALSE(HasValue(SubKey("Target"), "Run"));
    }
}

TEST_F(RegistryBlocks, BlockWhoseLengthDisagreesWithItsCommandsIsRefusedBeforeAnythingChanges)
{
    constexpr char Old[] = "the installed version";
    constexpr char New[] = "the new version, as built";
    ByteVector body = Header();
    ASSERT_TRUE(WriteOpenKeyCommand(body, LocalMachine, SubKey("Target")));
    ASSERT_TRUE(WriteSetValueCommand(body, "Run", REG_SZ, Bytes(std::string_view("1", 2))));
    WriteRegistryEnd(body);
    // Bytes a longer Length takes in behind the end: commands, to whoever
    // would read them as such.
    ByteVector padding;
    ASSERT_TRUE(WriteSetValueCommand(padding, "Padding", REG_SZ, Bytes(std::string_view("1", 2))));
    WriteRegistryEnd(padding);
    struct Case {
        const char* What;
        ByteVector Block;  // as it stands in the payload
        uint32_t Length;
    };
    ByteVector longer = body;
    PutBytes(longer, padding);
    const Case cases[] = {
        {"Length past the end command", longer, static_cast<uint32_t>(longer.size())},
        {"Length short of the end command", body, static_cast<uint32_t>(body.size() - 3)},
        {"Length short of the set command", body, static_cast<uint32_t>(Header().size() + 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ResetLog();
        Install("a.dll", Old);
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {Old, New}));
        PutU8(entries, static_cast<uint8_t>(EntryKind::RegistryBlock));
        PutU32(entries, c.Length);
        PutBytes(entries, c.Block);
        UseSection("bak", entries);

        EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::DamagedPackage);
        EXPECT_THAT(LogText(), HasSubstr("錯誤!! 升級檔已損壞!"));
        EXPECT_EQ(Content("a.dll"), Old);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"a.dll"}));
        EXPECT_FALSE(HasValue(SubKey("Target"), "Run"));
        EXPECT_FALSE(HasValue(SubKey("Target"), "Padding"));
    }
}

}  // namespace
