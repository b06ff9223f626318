// The folder-record and registry-block readers over bytes the writer made:
// every field comes back, and each way a record can be damaged is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "builder/writing/record_writer.h"
#include "package/folder_records.h"
#include "package/registry_block.h"
#include "package_fixture.h"

namespace {

// The readers get bytes from the record writer, carried as the folder data of a stored package, so
// they work on a real payload file. Each test loads its bytes with LoadPayload and then reads in
// sequence; every read goes on from where the previous one stopped, so a block's header has to be
// read before its commands. Intact input must give back the written fields, while damaged input
// must end in a failed read or in RegistryStep::Damaged.
constexpr uint32_t LocalMachine = 0x80000002;

class RecordParsers : public PackageTest {
protected:
    // A stored payload holding just these bytes, positioned at 0.
    void LoadPayload(const ByteVector& bytes)
    {
        ASSERT_EQ(LoadBytes(Build(PackageParts{.FolderData = bytes})), ResultCode::Ok);
        ASSERT_EQ(PayloadPosition(reader_), 0);
    }
};

TEST_F(RecordParsers, FolderRecordsOfEveryKindReadBackWithTheirFlags)
{
    const FolderRecord records[] = {
        {.Kind = FolderKind::UserFolder, .Flags = MoreFoldersFlag},
        {.Kind = FolderKind::RegistryValue, .Flags = MoreFoldersFlag, .RootKey = LocalMachine,
         .SubKey = "Software\\應用", .ValueName = "Path"},
        {.Kind = FolderKind::WindowsFolder, .Flags = MoreFoldersFlag},
        {.Kind = FolderKind::SystemFolder, .Flags = 0x01},
    };
    ByteVector bytes;
    for (const FolderRecord& record : records) ASSERT_TRUE(WriteFolderRecord(bytes, record));
    LoadPayload(bytes);
    for (const FolderRecord& written : records) {
        FolderRecord read{.SubKey = "stale"};
        ASSERT_TRUE(ReadFolderRecord(reader_, read));
        EXPECT_EQ(read.Kind, written.Kind);
        EXPECT_EQ(read.Flags, written.Flags);
        EXPECT_EQ(read.RootKey, written.RootKey);
        EXPECT_EQ(read.SubKey, written.SubKey);
        EXPECT_EQ(read.ValueName, written.ValueName);
    }
    EXPECT_EQ(PayloadPosition(reader_), static_cast<int32_t>(bytes.size()));
}

TEST_F(RecordParsers, UnknownOrCutFolderRecordsAreRefused)
{
    // This record takes 2 + 4 + 9 + 5 = 20 bytes, which gives the cuts below lengths of 1 to 19.
    ByteVector registry;
    ASSERT_TRUE(WriteFolderRecord(registry, {.Kind = FolderKind::RegistryValue, .RootKey = LocalMachine,
                                             .SubKey = "Software", .ValueName = "Path"}));
    // 4 and 0xFF are unknown kinds; the lone 0 is a UserFolder record without its flags byte.
    std::vector<ByteVector> damaged = {{4, 0}, {0xFF, 0}, {0}};
    // Every cut of a registry record short of its end.
    for (size_t keep = 1; keep < registry.size(); ++keep) damaged.emplace_back(registry.begin(), registry.begin() + keep);
    for (const ByteVector& bytes : damaged) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        LoadPayload(bytes);
        FolderRecord read;
        EXPECT_FALSE(ReadFolderRecord(reader_, read));
    }
}

// A block body: the header, then what the case adds.
ByteVector BlockWith(const std::function<void(ByteVector&)>& commands)
{
    ByteVector body;
    // EXPECT is used because ASSERT can't be used in a function that returns a value. The two
    // unused fields are non-zero, so a reader that failed to step over them would take their bytes
    // for commands.
    EXPECT_TRUE(WriteRegistryHeader(body, {.RootKey = LocalMachine, .SubKey = "Software\\App", .ValueName = "Path",
                                           .Unused = 7, .Unused2 = 9}));
    commands(body);
    return body;
}

TEST_F(RecordParsers, RegistryBlockReadsItsHeaderAndCommandsPassingOverUnknownCodes)
{
    // Data of exactly the buffer's size is the longest that must be accepted; the damage test
    // below uses one byte more.
    const std::vector<uint8_t> data(RegistryBufferSize, 0x5A);
    const ByteVector body = BlockWith([&](ByteVector& out) {
        ASSERT_TRUE(WriteOpenKeyCommand(out, 0x80000001, "Software\\新"));
        WriteRegistryCode(out, 7);  // unknown codes: no operands
        WriteRegistryCode(out, 0xFF);
        ASSERT_TRUE(WriteSetValueCommand(out, "Size", 4, data));
        ASSERT_TRUE(WriteSetValueCommand(out, "", 1, {}));
        WriteRegistryEnd(out);
    });
    LoadPayload(body);
    const auto blockEnd = static_cast<int32_t>(body.size());

    RegistryHeader header;
    ASSERT_TRUE(ReadRegistryHeader(reader_, header));
    EXPECT_EQ(header.RootKey, LocalMachine);
    EXPECT_EQ(header.SubKey, "Software\\App");
    EXPECT_EQ(header.ValueName, "Path");

    RegistryCommand command;
    ASSERT_EQ(ReadRegistryCommand(reader_, blockEnd, command), RegistryStep::Command);
    EXPECT_EQ(command.Code, RegistryCommandCode::OpenKey);
    EXPECT_EQ(command.RootKey, 0x80000001u);
    EXPECT_EQ(command.SubKey, "Software\\新");
    // One call passes over both unknown codes, 7 and 0xFF, and returns the command behind them.
    ASSERT_EQ(ReadRegistryCommand(reader_, blockEnd, command), RegistryStep::Command);
    EXPECT_EQ(command.Code, RegistryCommandCode::SetValue);
    EXPECT_EQ(command.ValueName, "Size");
    EXPECT_EQ(command.Type, 4u);
    ASSERT_EQ(command.Length, RegistryBufferSize);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), command.Data.begin()));
    ASSERT_EQ(ReadRegistryCommand(reader_, blockEnd, command), RegistryStep::Command);
    // The command object is reused, so the empty name and zero length also show that nothing is
    // left from "Size".
    EXPECT_EQ(command.ValueName, "");
    EXPECT_EQ(command.Length, 0u);
    EXPECT_EQ(ReadRegistryCommand(reader_, blockEnd, command), RegistryStep::End);
}

TEST_F(RecordParsers, RegistryBlocksThatDoNotEndExactlyAtTheirLengthAreDamaged)
{
    struct Case {
        const char* What;
        ByteVector Body;
        // With 1, the end command stops one byte short of blockEnd. With -2, blockEnd falls inside
        // the name: the open-key command has 1 + 4 + 1 + 8 = 14 bytes, of which only 12 lie in the
        // block.
        int32_t Slack;  // blockEnd minus the body's size
    };
    const std::vector<uint8_t> tooLong(RegistryBufferSize + 1, 1);
    const Case cases[] = {
        {"end command before the block's end", BlockWith([](ByteVector& out) { WriteRegistryEnd(out); }), 1},
        {"no end command inside the block", BlockWith([](ByteVector& out) { WriteRegistryCode(out, 9); }), 0},
        {"open key reaching past the end",
         BlockWith([](ByteVector& out) { ASSERT_TRUE(WriteOpenKeyCommand(out, LocalMachine, "Software")); }), -2},
        {"value data longer than the buffer",
         BlockWith([&](ByteVector& out) {
             ASSERT_TRUE(WriteSetValueCommand(out, "v", 3, tooLong));
             WriteRegistryEnd(out);
         }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ByteVector bytes = c.Body;
        bytes.resize(bytes.size() + 8, 0);  // what follows the block reads as end commands
        LoadPayload(bytes);
        // Taken from the body alone, without the zeros added above, so reading into those zeros
        // means leaving the block.
        const int32_t blockEnd = static_cast<int32_t>(c.Body.size()) + c.Slack;
        RegistryHeader header;
        ASSERT_TRUE(ReadRegistryHeader(reader_, header));
        RegistryCommand command;
        RegistryStep step = RegistryStep::Command;
        // Stops at the first step that is not a command. The limit of four calls keeps a reader
        // that goes on returning commands from hanging the test; step then stays Command and the
        // check below fails.
        for (int i = 0; i < 4 && step == RegistryStep::Command; ++i) step = ReadRegistryCommand(reader_, blockEnd, command);
        EXPECT_EQ(step, RegistryStep::Damaged);
    }
}

}  // namespace
