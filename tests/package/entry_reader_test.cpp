// Tests of the entry reader: every record kind read from a payload written
// by the record writer, the positions it notes and leaves, and the records
// and names it refuses.
#include "package/entry_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/writing/record_writer.h"
#include "support/file_ops.h"
#include "tests/tools/test_bytes.h"

namespace {

// Builds one variant whose streams are prefixes of streamText, stream i taking 3 * i characters.
// With five streams the lengths are 0, 3, 6, 9 and 12, so a length read into the wrong slot shows.
// The text must hold at least 12 characters, as substr silently gives less when it runs out.
VariantData Variant(std::string name, uint32_t crc, int32_t size, std::string_view streamText)
{
    VariantData variant;
    variant.Record.SourceName = std::move(name);
    variant.Record.SourceCrc = crc;
    variant.Record.SourceSize = size;
    variant.Record.GroupSize = 0x1234;
    variant.Record.DecoderFlags = 0x03;
    variant.Record.RunPieceSize = 200;
    // Streams of different lengths, one of them empty.
    for (int i = 0; i < StreamCount; ++i) variant.Streams[i] = Bytes(streamText.substr(0, 3 * i));
    return variant;
}

// Builds an entry whose fields hold different values, so that swapped fields show up in the
// comparisons. The windows are filled in whatever the flags say, which lets a test without
// HasWindowsFlag expect zeros although the fields were set.
PatchedFileFields Patched(std::string name, uint8_t flags, int variants)
{
    PatchedFileFields entry;
    entry.Name = std::move(name);
    entry.NewCrc = 0xCAFEF00D;
    entry.NewSize = 123456;
    entry.NewTime = 0x5A2B6C3D;
    entry.Reserved = 0xFFFF;
    entry.EntryFlags = flags;
    entry.Reserved2 = 0xFF;
    entry.Window = {5, 6};
    for (int i = 0; i < variants; ++i) {
        // Even variants leave SourceName empty and odd ones name a file of their own: variant 1
        // gets "old\v1", checksum 0x1001 and size 101.
        entry.Variants.push_back(Variant(i % 2 == 0 ? "" : "old\\v" + std::to_string(i), 0x1000u + i, 100 + i,
                                         "0123456789ABCDEFGHIJ"));
        // Variant 0 gets the window {0, 1} and variant 1 gets {10, 2}. The length is never 0, so
        // even variant 0 differs from a window that is absent.
        entry.Variants.back().Record.Window = {10 * i, i + 1};
    }
    return entry;
}

class EntryReaderTest : public testing::Test {
protected:
    void TearDown() override
    {
        reader_ = PayloadReader{};
        payload_.Reset();
    }

    // Makes bytes the payload, positioned at its start.
    void UsePayload(const ByteVector& bytes)
    {
        payload_.Reset(CreateTempFile());
        ASSERT_TRUE(payload_);
        if (!bytes.empty()) {
            ASSERT_TRUE(WriteBytes(payload_.Get(), bytes.data(), static_cast<int32_t>(bytes.size())));
        }
        ASSERT_EQ(SeekTo(payload_.Get(), 0), 0);
        reader_ = PayloadReader{payload_.Get()};
    }

    // The payload bytes at offset, read with a reader of their own.
    ByteVector PayloadAt(int32_t offset, size_t count)
    {
        PayloadReader reader = reader_;
        ByteVector bytes(count);
        EXPECT_TRUE(SeekPayload(reader, offset));
        EXPECT_TRUE(ReadPayloadBytes(reader, bytes.data(), static_cast<int32_t>(count)));
        return bytes;
    }

    // Reads the record at the current position into entry_. The result is false for a refused
    // record, and kind may have been set even then.
    bool Read(uint8_t& kind) { return ReadEntryRecord(reader_, entry_, kind); }

    ScopedFile payload_;
    PayloadReader reader_;
    CurrentEntry entry_;
};

TEST_F(EntryReaderTest, ReadsEveryKindInTurn)
{
    const PatchedFileFields patched = Patched("sub\\app.dll", OptionalFlag, 2);
    const ByteVector content = Bytes("new file content");
    const ByteVector registry = Bytes("\x01\x02\x03");
    ByteVector out;
    ASSERT_TRUE(WritePatchedFile(out, patched));
    const size_t afterPatched = out.size();
    ASSERT_TRUE(WriteAddedFile(out, "added.txt", content, 0x11223344));
    ASSERT_TRUE(WriteRemovedFile(out, "gone\\old.txt"));
    ASSERT_TRUE(WriteRegistryBlock(out, registry));
    WriteEndOfSection(out);
    const size_t end = out.size();
    out.push_back(0xEE);  // whatever follows the section is not read
    UsePayload(out);

    uint8_t kind = 0xFF;
    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 1);
    const CurrentEntry& entry = entry_;
    EXPECT_EQ(entry.Name, "sub\\app.dll");
    EXPECT_EQ(entry.NewCrc, 0xCAFEF00Du);
    EXPECT_EQ(entry.NewSize, 123456);
    EXPECT_EQ(entry.ExpectedTotal, 123456);
    EXPECT_EQ(entry.NewTime, 0x5A2B6C3Du);
    EXPECT_EQ(entry.VariantCount, 2);
    EXPECT_EQ(entry.EntryFlags, OptionalFlag);
    EXPECT_TRUE(entry.Optional);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SourceVariant& read = entry.Variants[i];
        const VariantData& written = patched.Variants[i];
        // An empty SourceName stands for the entry's Name.
        EXPECT_EQ(read.SourceName, i == 0 ? "sub\\app.dll" : "old\\v1");
        EXPECT_EQ(read.SourceCrc, written.Record.SourceCrc);
        EXPECT_EQ(read.SourceSize, written.Record.SourceSize);
        EXPECT_EQ(read.GroupSize, 0x1234);
        EXPECT_EQ(read.DecoderFlags, 0x03);
        EXPECT_EQ(read.RunPieceSize, 200);
        ByteVector streams;
        for (int s = 0; s < StreamCount; ++s) {
            EXPECT_EQ(read.StreamLength[s], static_cast<int32_t>(written.Streams[s].size()));
            PutBytes(streams, written.Streams[s]);
        }
        EXPECT_EQ(PayloadAt(read.StreamStart, streams.size()), streams);
    }
    // Just past the second variant's stream 4.
    EXPECT_EQ(PayloadPosition(reader_), static_cast<int32_t>(afterPatched));

    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(entry.Name, "added.txt");
    EXPECT_EQ(entry.AddedSize, static_cast<int32_t>(content.size()));
    EXPECT_EQ(entry.AddedTime, 0x11223344u);
    EXPECT_EQ(PayloadAt(entry.BodyStart, content.size()), content);

    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(entry.Name, "gone\\old.txt");

    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(PayloadAt(entry.BodyStart, registry.size()), registry);

    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(PayloadPosition(reader_), static_cast<int32_t>(end));
}

// Reads the same entry without and with window fields. Both runs start from stale windows, so the
// reader has to write zeros itself when the fields are absent.
TEST_F(EntryReaderTest, WindowsArePresentOnlyWithHasWindows)
{
    // The combined flags are an int after the |, and the cast gives both list elements the one
    // type that the loop needs. OptionalFlag is in neither value, so Optional must come out false
    // both times.
    for (const uint8_t flags : {uint8_t{0}, uint8_t(HasWindowsFlag | QuietFlag)}) {
        SCOPED_TRACE(int(flags));
        const PatchedFileFields patched = Patched("a.dll", flags, 2);
        ByteVector out;
        ASSERT_TRUE(WritePatchedFile(out, patched));
        ASSERT_TRUE(WriteRemovedFile(out, "next.dll"));
        UsePayload(out);
        // Left from an earlier record: must not survive.
        entry_.Window = {7, 7};
        // 7 is not among the starts or lengths expected below, so a value that was not overwritten
        // cannot pass by chance.
        for (SourceVariant& variant : entry_.Variants) variant.Window = {7, 7};

        uint8_t kind = 0;
        ASSERT_TRUE(Read(kind));
        const bool windows = flags & HasWindowsFlag;
        EXPECT_FALSE(entry_.Optional);
        EXPECT_EQ(entry_.Window.Start, windows ? 5 : 0);
        EXPECT_EQ(entry_.Window.Length, windows ? 6 : 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(entry_.Variants[i].Window.Start, windows ? 10 * i : 0);
            EXPECT_EQ(entry_.Variants[i].Window.Length, windows ? i + 1 : 0);
        }
        // A reader that misjudged whether windows are present would be off by their size here, and
        // would take a wrong byte for the kind of the next record.
        ASSERT_TRUE(Read(kind));
        EXPECT_EQ(kind, 3);
        EXPECT_EQ(entry_.Name, "next.dll");
    }
}

// A patched file without variants, an added file without content and a registry block without a
// body have nothing to skip. Each following kind matches only if the reader moved past the fixed
// fields and no further.
TEST_F(EntryReaderTest, EmptyPartsLeaveTheNextRecordInPlace)
{
    ByteVector out;
    ASSERT_TRUE(WritePatchedFile(out, Patched("none.dll", 0, 0)));
    ASSERT_TRUE(WriteAddedFile(out, "empty.txt", {}, 0));
    ASSERT_TRUE(WriteRegistryBlock(out, {}));
    ASSERT_TRUE(WriteRemovedFile(out, "last.txt"));
    WriteEndOfSection(out);
    UsePayload(out);

    uint8_t kind = 0;
    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(entry_.VariantCount, 0);
    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(entry_.AddedSize, 0);
    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 5);
    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(entry_.Name, "last.txt");
    ASSERT_TRUE(Read(kind));
    EXPECT_EQ(kind, 0);
}

// Kinds 0 to 3 and 5 are read elsewhere in these tests; the other 251 values of the byte must be
// refused. The kind is still reported, as it is set before the refusal.
TEST_F(EntryReaderTest, UnknownKindsFail)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int value = 4; value <= 255; ++value) {
        if (value == 5) continue;
        SCOPED_TRACE(value);
        // The bytes behind the kind keep the payload from ending right after it, which would be
        // another reason to fail.
        UsePayload({static_cast<uint8_t>(value), 0, 0, 0, 0, 0});
        uint8_t kind = 0;
        EXPECT_FALSE(Read(kind));
        EXPECT_EQ(kind, value);
    }
}

// The writer accepts 21 variants, so the limit is the reader's own: 20 are read and 21 make the
// record fail.
TEST_F(EntryReaderTest, AtMostTwentyVariants)
{
    for (const int count : {20, 21}) {
        SCOPED_TRACE(count);
        ByteVector out;
        ASSERT_TRUE(WritePatchedFile(out, Patched("a.dll", 0, count)));
        UsePayload(out);
        uint8_t kind = 0;
        EXPECT_EQ(Read(kind), count == 20);
    }
}

// Cuts one record of each kind that carries data at every length from 0 bytes to one short of the
// whole. Cuts inside stream or body bytes must fail too, so the reader has to hold the lengths it
// reads against the end of the payload.
TEST_F(EntryReaderTest, PayloadEndingInsideARecordFails)
{
    ByteVector records[4];
    // The window flag is set so that cuts also fall inside the window fields.
    ASSERT_TRUE(WritePatchedFile(records[0], Patched("a.dll", HasWindowsFlag, 2)));
    ASSERT_TRUE(WriteAddedFile(records[1], "b.txt", Bytes("content"), 1));
    ASSERT_TRUE(WriteRemovedFile(records[2], "c.txt"));
    ASSERT_TRUE(WriteRegistryBlock(records[3], Bytes("body")));
    for (const ByteVector& record : records) {
        for (size_t cut = 0; cut < record.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "kind " << int(record[0]) << " cut at " << cut);
            UsePayload(ByteVector(record.begin(), record.begin() + static_cast<ptrdiff_t>(cut)));
            uint8_t kind = 0;
            EXPECT_FALSE(Read(kind));
        }
    }
}

// These payloads are put together field by field, which allows lengths that do not match the bytes
// behind them.
TEST_F(EntryReaderTest, LengthsThatLeaveThePayloadFail)
{
    struct Case {
        const char* Name;
        ByteVector Payload;
    };
    ByteVector negativeStream;
    PutU8(negativeStream, 1);
    // Zeros fill the fixed fields between the kind and the variant count.
    PutBytes(negativeStream, ByteVector(14, 0));
    PutU16(negativeStream, 1);  // one variant
    PutU16(negativeStream, 0);
    ASSERT_TRUE(PutShortString(negativeStream, "a.dll"));
    ASSERT_TRUE(PutShortString(negativeStream, ""));
    SourceVariant record;
    record.StreamLength = {0, 0, -1, 1, 0};  // sums to 0, but one is negative
    WriteVariantRecord(negativeStream, record);
    // Leaves room for the stream of length 1, so the refusal comes from the negative length and
    // not from the end of the payload.
    PutBytes(negativeStream, ByteVector(8, 0));

    ByteVector hugeAdded;
    PutU8(hugeAdded, 2);
    ASSERT_TRUE(PutShortString(hugeAdded, "b.txt"));
    // Read as a signed 32-bit number this is -2147483648. A check that only asks whether position
    // plus size passes the end would let it through.
    PutU32(hugeAdded, 0x80000000u);  // negative as a signed size
    PutU32(hugeAdded, 0);
    PutU16(hugeAdded, 0);

    ByteVector longRegistry;
    PutU8(longRegistry, 5);
    // Announces five bytes where only the four of "four" follow, the smallest possible overrun.
    PutU32(longRegistry, 5);
    PutBytes(longRegistry, Bytes("four"));

    const Case cases[] = {
        {"a negative stream length", negativeStream},
        {"a negative added size", hugeAdded},
        {"a registry body past the end", longRegistry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        UsePayload(c.Payload);
        uint8_t kind = 0;
        EXPECT_FALSE(Read(kind));
    }
}

// Takes a climb to the parent folder, a drive path and a device name through each place where a
// record holds a name: patched, added and removed entries, and the source name of a variant. The
// writer accepts them all, so the reader is what refuses them.
TEST_F(EntryReaderTest, UnsafeNamesFailInEveryKind)
{
    for (const std::string name : {"..\\evil.dll", "C:\\evil.dll", "CON"}) {
        SCOPED_TRACE(name);
        ByteVector patched;
        ASSERT_TRUE(WritePatchedFile(patched, Patched(name, 0, 0)));
        ByteVector added;
        ASSERT_TRUE(WriteAddedFile(added, name, Bytes("x"), 0));
        ByteVector removed;
        ASSERT_TRUE(WriteRemovedFile(removed, name));
        // A safe entry name with an unsafe source name.
        PatchedFileFields withSource = Patched("ok.dll", 0, 1);
        withSource.Variants[0].Record.SourceName = name;
        ByteVector source;
        ASSERT_TRUE(WritePatchedFile(source, withSource));
        // The list holds pointers, which saves copying the vectors.
        for (const ByteVector* payload : {&patched, &added, &removed, &source}) {
            UsePayload(*payload);
            uint8_t kind = 0;
            EXPECT_FALSE(Read(kind));
        }
    }
}

TEST(SafeRelativeName, AcceptsOnlyNamesInsideTheTargetFolder)
{
    struct Case {
        const char* Name;
        bool Safe;
    };
    // Each part between separators is judged by itself. Empty parts, parts of only dots and
    // spaces, and colons are refused. A device name counts up to the first dot with trailing
    // spaces dropped, so "Nul.tar.gz" and "CON .txt" fail, while "console.txt" is a different name
    // and "COM10" has a digit too many.
    const Case cases[] = {
        {"a.dll", true},
        {"sub\\a.dll", true},
        {"sub/deeper\\a.dll", true},
        // Big5 characters whose trail byte is 0x5C ("\").
        {"許\\a.dll", true},
        {"許", true},
        {"a\\許功蓋.dll", true},
        {".hidden", true},
        {"a..b", true},
        {"console.txt", true},
        {"COM10", true},
        {"LPT0", true},
        {"", false},
        {"a\\..\\b", false},
        {"..", false},
        {".", false},
        {"a\\.\\b", false},
        {"...", false},
        {". .", false},
        {"a\\", false},
        {"a\\\\b", false},
        {"\\abs", false},
        {"/abs", false},
        {"C:x", false},
        {"a:b", false},
        {"CON", false},
        {"con.txt", false},
        {"Nul.tar.gz", false},
        {"sub\\aux", false},
        {"com1", false},
        {"LPT9.dat", false},
        {"CON .txt", false},
        {"conout$", false},
    };
    for (const Case& c : cases) {
        // The quotes make an empty name or one with spaces visible in the failure message.
        EXPECT_EQ(IsSafeRelativeName(c.Name), c.Safe) << '"' << c.Name << '"';
    }
}

TEST(ReservedName, EngineNamesAndTheBackupFolderAreRefusedInAnyCase)
{
    struct Case {
        const char* Name;
        bool Reserved;
    };
    // Only the first part of the path counts, without regard to case or to trailing dots and
    // spaces. A folder with an engine name is therefore refused along with what lies in it, while
    // the same name below "sub" is free. PATCH needs digits before .TMP, and of the QRVTMP names 1
    // and 2 are taken but 3 is not.
    const Case cases[] = {
        {"PATCH0.TMP", true},
        {"patch12.tmp", true},
        {"Patch0.Tmp\\a.dll", true},
        {"PATCH0.TMP.", true},  // Windows drops the trailing dot
        {"PATCH0.TMP/x", true},
        {"QRVTMP1.TMP", true},
        {"qrvtmp2.tmp", true},
        {"QRVTMP1.TMP\\x", true},
        {"qrvold.tmp", true},
        {"QRVJRNL.TMP", true},
        {"Bak", true},
        {"BAK\\a.dll", true},
        {"bak /a.dll", true},
        {"PATCH.TMP", false},
        {"PATCHX.TMP", false},
        {"PATCH0.TMPX", false},
        {"sub\\PATCH0.TMP", false},
        {"sub\\QRVTMP1.TMP", false},
        {"QRVTMP3.TMP", false},
        {"bakery.txt", false},
        {"sub\\bak\\a.dll", false},
        {"a.dll", false},
        // A Big5 character whose trail byte is 0x5C is not a separator.
        {"許", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsReservedEntryName(c.Name, "bak"), c.Reserved) << '"' << c.Name << '"';
    }
    // A backup folder of several parts is matched as a prefix, ignoring case and the kind of
    // slash. The prefix must end at a separator, which "sub\bakery" lacks after "sub\bak".
    EXPECT_TRUE(IsReservedEntryName("sub\\bak\\a.dll", "SUB/Bak"));
    EXPECT_FALSE(IsReservedEntryName("sub\\bakery", "sub\\bak"));
    EXPECT_TRUE(IsReservedEntryName("許\\a.dll", "許"));
    // The folder's last byte is 0x5C, but it belongs to the character. Taken for a separator, it
    // would make this file look as if it lay inside the folder.
    EXPECT_FALSE(IsReservedEntryName("許a.dll", "許"));
}

TEST(ReservedName, BackupFolderMustNotBeAnEngineName)
{
    for (const char* name : {"PATCH0.TMP", "patch7.tmp", "PATCH0.TMP\\bak", "QRVTMP1.TMP", "qrvtmp2.tmp", "QRVOLD.TMP",
                             "qrvjrnl.tmp", "QrvMark.tmp"}) {
        EXPECT_TRUE(IsReservedBackupFolderName(name)) << name;
    }
    for (const char* name : {"BACKUP", "bak\\PATCH0.TMP", "PATCH0", "備份"}) {
        EXPECT_FALSE(IsReservedBackupFolderName(name)) << name;
    }
}

// Two names must share a key exactly when Windows would open the same file for both. Slashes
// become backslashes, letters become upper case, and trailing dots and spaces go.
TEST(NameKey, NamesWindowsTakesForTheSameFileHaveOneKey)
{
    EXPECT_EQ(NameKey("Sub/a.Txt"), NameKey("SUB\\A.TXT"));
    EXPECT_EQ(NameKey("a.txt. "), NameKey("A.TXT"));
    EXPECT_NE(NameKey("a.txt"), NameKey("a.txt2"));
    // Bytes of double-byte characters are never folded one by one:
    // "\xA4\x61" and "\xA4\x41" are two different Big5 characters.
    EXPECT_NE(NameKey("\xA4\x61"), NameKey("\xA4\x41"));
    // Fullwidth, Greek and Cyrillic letters are, as whole characters, the way
    // Windows compares names: ａ Ａ, ｗ Ｗ (trail bytes from 0x40), ω Ω, я Я.
    EXPECT_EQ(NameKey("\xA2\xE9.txt"), NameKey("\xA2\xCF.TXT"));
    // The lead byte changes here as well, from 0xA3 to 0xA2, so folding the trail byte alone could
    // not give this result.
    EXPECT_EQ(NameKey("\xA3\x40"), NameKey("\xA2\xE5"));
    EXPECT_EQ(NameKey("\xA3\x73"), NameKey("\xA3\x5B"));
    EXPECT_EQ(NameKey("\xC7\xE8"), NameKey("\xC7\xC7"));
    EXPECT_NE(NameKey("\xA2\xE9"), NameKey("\xA2\xD0"));  // ａ is not Ｂ
    // The trail byte 0x5C stays part of its character, folded or not.
    EXPECT_EQ(NameKey("\xA3\x5C\\x"), "\xA3\x44\\X");
    // A byte of a double-byte character is no trailing dot: a key reads back
    // as itself, even from bytes that are no valid Big5.
    const std::string odd = "ln\xA3.  \\0";
    // The byte 0xA3 takes the dot as its trail byte. If the dot were dropped, a second pass could
    // pair 0xA3 with the backslash instead and give another key.
    EXPECT_EQ(NameKey(NameKey(odd)), NameKey(odd));
}

// A folder is named with or without its trailing separator, and a drive's
// or a share's root is a folder like any other: what lies in it lies in it.
// A character whose trail byte is 0x5C is no separator.
TEST(NameKey, WhatLiesInARootLiesInIt)
{
    struct Case {
        const char* Path;
        const char* Folder;
        bool Inside;
    } const cases[] = {
        {"C:\\a.txt", "C:\\", true},
        {"C:\\sub\\a.txt", "c:\\", true},
        {"C:\\", "C:\\", false},
        {"D:\\a.txt", "C:\\", false},
        {"\\\\server\\share\\a.txt", "\\\\server\\share\\", true},
        {"C:\\App\\a.txt", "C:\\App\\", true},
        {"C:\\App\\a.txt", "C:\\App", true},
        {"C:\\Apps\\a.txt", "C:\\App\\", false},
        {"C:\\\xB3\x5C\\a.txt", "C:\\\xB3\x5C", true},  // 許
        {"C:\\\xB3\x5Cx\\a.txt", "C:\\\xB3\x5C", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyLiesIn(NameKey(c.Path), NameKey(c.Folder)), c.Inside) << c.Path << " in " << c.Folder;
    }
    EXPECT_EQ(NameKey("C:\\"), "C:");
    EXPECT_EQ(NameKey("C:\\App\\"), NameKey("C:\\App"));
}

}  // namespace
