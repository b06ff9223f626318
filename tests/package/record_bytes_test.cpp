// Every record kind written byte for byte as the format lays it out: the
// expected bytes are spelled out here, apart from the layout constants that
// the reader and the writer share, so that a change to those shows.
#include <gtest/gtest.h>

#include <functional>

#include "builder/writing/record_writer.h"
#include "tests/tools/test_bytes.h"

namespace {

// Runs each record writer with fixed values and compares what it appends with bytes spelled out in
// a table. A row holds a name for the trace, the call that writes and the expected bytes, and the
// single test at the end walks through the rows. Most numbers have differing bytes, so a swapped
// byte order or two exchanged fields would show.
struct RecordCase {
    const char* Name;
    std::function<bool(ByteVector&)> Write;
    ByteVector Expected;
};

ByteVector Join(std::initializer_list<ByteVector> parts)
{
    ByteVector all;
    for (const ByteVector& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Sets both entry flags and gives the entry as well as its one variant a window, so the optional
// parts of the record are written too.
PatchedFileFields PatchedWithWindows()
{
    PatchedFileFields entry;
    entry.Name = "a.dll";
    entry.NewCrc = 0x11223344;
    entry.NewSize = 0x0102;
    entry.NewTime = 0x55667788;
    entry.Reserved = 0xA1A2;
    entry.EntryFlags = HasWindowsFlag | OptionalFlag;
    entry.Reserved2 = 0xB1;
    entry.Window = {.Start = 3, .Length = 4};
    VariantData variant;
    variant.Record.SourceName = "o";
    variant.Record.SourceCrc = 0xCAFEF00D;
    variant.Record.SourceSize = 0x0203;
    variant.Record.GroupSize = 0x0405;
    variant.Record.DecoderFlags = SpansOutputFlag;
    variant.Record.RunPieceSize = 0x7F;
    // The start is signed: -1 must come out as four 0xFF bytes.
    variant.Record.Window = {.Start = -1, .Length = 2};
    // Two of the five streams are empty. Their lengths are still written, giving 1, 0, 2, 0, 1,
    // while the data behind is just E0 E2 E2 E4.
    variant.Streams = {ByteVector{0xE0}, ByteVector{}, ByteVector{0xE2, 0xE2}, ByteVector{}, ByteVector{0xE4}};
    entry.Variants.push_back(variant);
    return entry;
}

const RecordCase Cases[] = {
    {"folder record, user folder, more follow",
     [](ByteVector& out) { return WriteFolderRecord(out, {.Kind = FolderKind::UserFolder, .Flags = MoreFoldersFlag}); },
     {0x00, 0x02}},
    {"folder record, registry value",
     [](ByteVector& out) {
         // The root key comes out low byte first, as 02 00 00 80, and each of the two strings
         // follows a byte with its length.
         return WriteFolderRecord(out, {.Kind = FolderKind::RegistryValue,
                                        .RootKey = 0x80000002,
                                        .SubKey = "K",
                                        .ValueName = "VN"});
     },
     {0x01, 0x00, 0x02, 0x00, 0x00, 0x80, 0x01, 'K', 0x02, 'V', 'N'}},
    {"section start", [](ByteVector& out) { return WriteSectionStart(out, "BAK"); }, {0x03, 'B', 'A', 'K'}},
    {"patched file with windows",
     [](ByteVector& out) { return WritePatchedFile(out, PatchedWithWindows()); },
     Join({{0x01},
           {0x44, 0x33, 0x22, 0x11, 0x02, 0x01, 0x00, 0x00, 0x88, 0x77, 0x66, 0x55, 0xA2, 0xA1, 0x01, 0x00, 0x03,
            0xB1},
           {0x03, 0, 0, 0, 0x04, 0, 0, 0},
           {0x05},
           Bytes("a.dll"),
           {0x01, 'o'},
           {0x0D, 0xF0, 0xFE, 0xCA, 0x03, 0x02, 0x00, 0x00},
           {0x01, 0, 0, 0, 0x00, 0, 0, 0, 0x02, 0, 0, 0, 0x00, 0, 0, 0, 0x01, 0, 0, 0},
           {0x05, 0x04, 0x01, 0x7F},
           {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0},
           {0xE0, 0xE2, 0xE2, 0xE4}})},
    {"added file",
     [](ByteVector& out) { return WriteAddedFile(out, "n.txt", Bytes("xyz"), 0x01020304, 0x0A0B); },
     Join({{0x02, 0x05}, Bytes("n.txt"), {0x03, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x0B, 0x0A}, Bytes("xyz")})},
    {"removed file", [](ByteVector& out) { return WriteRemovedFile(out, "r"); }, {0x03, 0x01, 'r'}},
    {"registry block",
     [](ByteVector& out) {
         // The block starts with the length of its body, so the body is made in a buffer of its
         // own first. Header 13, open key 7, set value 15 and end 1 give the expected 36 bytes.
         ByteVector body;
         const bool made = WriteRegistryHeader(body, {.RootKey = 0x80000001, .SubKey = "S", .ValueName = "V"}) &&
                           WriteOpenKeyCommand(body, 0x80000002, "T") &&
                           WriteSetValueCommand(body, "N", 4, ByteVector{0x2A, 0, 0, 0});
         // The end byte counts towards the block's length, so it must be in the body before the
         // block is written.
         WriteRegistryEnd(body);
         return made && WriteRegistryBlock(out, body);
     },
     Join({{0x05, 36, 0, 0, 0},
           {0x01, 0x00, 0x00, 0x80, 0x01, 'S', 0x01, 'V', 0, 0, 0, 0, 0},
           {0x01, 0x02, 0x00, 0x00, 0x80, 0x01, 'T'},
           {0x02, 0x01, 'N', 0x04, 0, 0, 0, 0x04, 0, 0, 0, 0x2A, 0, 0, 0},
           {0x00}})},
    {"end of section",
     [](ByteVector& out) {
         // This writer reports no result, so the row returns true to fit the table's signature.
         WriteEndOfSection(out);
         return true;
     },
     {0x00}},
};

}  // namespace

TEST(RecordBytes, EveryKindIsLaidOutAsTheFormatSays)
{
    for (const RecordCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        ByteVector out = {0xEE};  // records append to what is there
        ASSERT_TRUE(c.Write(out));
        // The 0xEE in front must still be there, which a writer that cleared or overwrote the
        // buffer would fail.
        EXPECT_EQ(out, Join({{0xEE}, c.Expected}));
    }
}
