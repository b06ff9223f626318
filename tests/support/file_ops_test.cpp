// The file operations as every caller sees them, on both platforms: opening,
// reading at the end, moves that never overwrite, forced deletes, existence
// tests and the delete-on-close temporary file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/file_ops.h"
#include "tests/tools/scratch_folder.h"

namespace {

// Exercises the file operations through their public calls only, so the same expectations hold for
// either platform's implementation. Each test makes its files in a ScratchFolder, acts through
// handles owned by ScopedFile, and checks the result with ReadWholeFile, FileExists or
// IsDirectory. Inner blocks close a handle before the path is opened again, since an open handle
// can shut out later opens on Windows. Paths below a subfolder are written with backslashes, which
// both builds must accept.
class FileOpsTest : public ::testing::Test {
protected:
    ScratchFolder scratch_;
};

TEST_F(FileOpsTest, OpeningAMissingFileGivesNoFile)
{
    EXPECT_EQ(OpenReadOnly(scratch_.Join("missing")), NoFile);
    EXPECT_EQ(OpenReadWrite(scratch_.Join("missing")), NoFile);
    // CreateNew makes the file only; a missing parent folder is a failure and is not created on
    // the way.
    EXPECT_EQ(CreateNew(scratch_.Join("no\\such\\folder\\f")), NoFile);
}

TEST_F(FileOpsTest, CreateNewWritesAndRefusesAnExistingFile)
{
    const std::string path = scratch_.Join("new.bin");
    {
        ScopedFile file(CreateNew(path));
        ASSERT_TRUE(file);
        EXPECT_TRUE(WriteBytes(file.Get(), "hello", 5));
        EXPECT_EQ(FileLength(file.Get()), 5);
        EXPECT_EQ(CurrentPosition(file.Get()), 5);
    }
    // The handle from the block above is closed by now, so the refusal comes from the file's
    // existence and not from sharing.
    EXPECT_EQ(CreateNew(path), NoFile);
    EXPECT_EQ(ReadWholeFile(path), "hello") << "an existing file must stay untouched";
}

TEST_F(FileOpsTest, ReadWriteOpensAtTheStartAndWritesInPlace)
{
    const std::string path = scratch_.Join("f");
    ASSERT_TRUE(WriteNewFile(path, "abcdef"));
    {
        ScopedFile file(OpenReadWrite(path));
        ASSERT_TRUE(file);
        EXPECT_EQ(CurrentPosition(file.Get()), 0);
        // Seeking to 2 and writing two bytes replaces "cd" and leaves the position at 4; "ef" must
        // survive, so opening may not truncate.
        EXPECT_EQ(SeekTo(file.Get(), 2), 2);
        EXPECT_TRUE(WriteBytes(file.Get(), "XY", 2));
        EXPECT_EQ(CurrentPosition(file.Get()), 4);
    }
    EXPECT_EQ(ReadWholeFile(path), "abXYef");
}

// What the journal is read with: an empty file is read, a missing one leaves
// nothing of what the string held.
TEST_F(FileOpsTest, ReadWholeFileReadsEmptyFilesAndEmptiesOnFailure)
{
    const std::string path = scratch_.Join("empty");
    ASSERT_TRUE(WriteNewFile(path, ""));
    std::string content = "earlier";
    EXPECT_TRUE(ReadWholeFile(path, content));
    EXPECT_EQ(content, "");
    content = "earlier";
    EXPECT_FALSE(ReadWholeFile(scratch_.Join("missing"), content));
    EXPECT_EQ(content, "");
}

// An open file is read whole from its start, wherever its position was.
TEST_F(FileOpsTest, ReadWholeOpenFileReadsFromTheStart)
{
    const std::string path = scratch_.Join("open");
    ASSERT_TRUE(WriteNewFile(path, "abcdef"));
    ScopedFile file(OpenReadOnly(path));
    ASSERT_TRUE(file);
    ASSERT_EQ(SeekTo(file.Get(), 4), 4);
    std::vector<uint8_t> bytes{9};
    ASSERT_TRUE(ReadWholeOpenFile(file.Get(), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdef");
    EXPECT_FALSE(ReadWholeOpenFile(NoFile, bytes));
}

TEST_F(FileOpsTest, ReadAtTheEndSucceedsAndLeavesTheBuffer)
{
    const std::string path = scratch_.Join("f");
    ASSERT_TRUE(WriteNewFile(path, "abcdef"));
    ScopedFile file(OpenReadOnly(path));
    ASSERT_TRUE(file);

    char buffer[8];
    // The filler makes any byte that a read touches visible.
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(SeekTo(file.Get(), 6), 6);
    // Reaching the end is not an error: ReadBytes returns true even with nothing read, so a caller
    // that needs the count has to use ReadBytesCounted.
    EXPECT_TRUE(ReadBytes(file.Get(), buffer, 4));
    EXPECT_EQ(std::string(buffer, 8), "########");

    // Starts at -1 so that the 0 checked below must have been stored by the call.
    int32_t got = -1;
    EXPECT_TRUE(ReadBytesCounted(file.Get(), buffer, 4, got));
    EXPECT_EQ(got, 0);

    // Across the end: the bytes that are there, and their count.
    ASSERT_EQ(SeekTo(file.Get(), 4), 4);
    // Eight bytes are asked for at offset 4 of a six-byte file: two arrive, and the third buffer
    // byte is still the filler.
    EXPECT_TRUE(ReadBytesCounted(file.Get(), buffer, 8, got));
    EXPECT_EQ(got, 2);
    EXPECT_EQ(std::string(buffer, 3), "ef#");
}

// Positioned reads answer as a seek and a counted read would.
TEST_F(FileOpsTest, ReadAtReadsWhatIsThereAtTheOffset)
{
    const std::string path = scratch_.Join("f");
    ASSERT_TRUE(WriteNewFile(path, "abcdef"));
    ScopedFile file(OpenReadOnly(path));
    ASSERT_TRUE(file);
    struct Case {
        int32_t Offset;
        int32_t Count;
        const char* Expected;
    };
    // {4, 8} crosses the end and yields two bytes; {6, 4} starts at the end and {100, 4} far
    // beyond it, and both succeed with a count of 0.
    const Case cases[] = {{0, 6, "abcdef"}, {2, 3, "cde"}, {4, 8, "ef"}, {6, 4, ""}, {100, 4, ""}, {3, 0, ""}};
    for (const Case& c : cases) {
        char buffer[16] = {};
        int32_t got = -1;
        EXPECT_TRUE(ReadAt(file.Get(), c.Offset, buffer, c.Count, got)) << c.Offset;
        // A count left at -1 would turn into a huge size_t, so it is clamped to 0 and the
        // comparison fails cleanly instead.
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(got < 0 ? 0 : got)), c.Expected) << c.Offset;
    }
    char buffer[4];
    int32_t got = -1;
    // A negative offset or count is a failure, unlike an offset past the end.
    EXPECT_FALSE(ReadAt(file.Get(), -1, buffer, 4, got));
    EXPECT_FALSE(ReadAt(file.Get(), 0, buffer, -1, got));
    // Plain reads go on from wherever the file stands afterwards.
    ASSERT_EQ(SeekTo(file.Get(), 1), 1);
    // The seek comes first because the position after ReadAt is not part of what is promised; from
    // 1, two bytes give "bc".
    EXPECT_TRUE(ReadBytesCounted(file.Get(), buffer, 2, got));
    EXPECT_EQ(std::string(buffer, 2), "bc");
}

TEST_F(FileOpsTest, AViewShowsTheWholeFileAndAnEmptyFileHasNone)
{
    const std::string path = scratch_.Join("f");
    ASSERT_TRUE(WriteNewFile(path, "abcdef"));
    ScopedFile file(OpenReadOnly(path));
    ASSERT_TRUE(file);
    {
        // The inner block ends the view while the file is still open.
        const ScopedView view(MapForReading(file.Get()));
        ASSERT_NE(view.Get().Bytes, nullptr);
        EXPECT_EQ(view.Get().Length, 6);
        // The mapped bytes carry no terminating zero, so the length is passed explicitly.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Get().Bytes), 6), "abcdef");
    }
    const std::string emptyPath = scratch_.Join("empty");
    ASSERT_TRUE(WriteNewFile(emptyPath, ""));
    ScopedFile empty(OpenReadOnly(emptyPath));
    ASSERT_TRUE(empty);
    // An empty file gives a view with null Bytes, so callers must test the pointer before reading.
    const ScopedView none(MapForReading(empty.Get()));
    EXPECT_EQ(none.Get().Bytes, nullptr);
}

TEST_F(FileOpsTest, MoveGoesToAFreeNameOnly)
{
    const std::string from = scratch_.Join("from");
    const std::string to = scratch_.Join("to");
    ASSERT_TRUE(WriteNewFile(from, "old"));
    ASSERT_TRUE(WriteNewFile(to, "existing"));

    // A refused move must leave source and target as they were, which the different contents
    // prove.
    EXPECT_FALSE(MovePath(from, to));
    EXPECT_EQ(ReadWholeFile(from), "old");
    EXPECT_EQ(ReadWholeFile(to), "existing");

    const std::string free = scratch_.Join("free");
    EXPECT_TRUE(MovePath(from, free));
    EXPECT_FALSE(FileExists(from));
    EXPECT_EQ(ReadWholeFile(free), "old");

    // A missing source fails and must not leave an empty target behind.
    EXPECT_FALSE(MovePath(scratch_.Join("missing"), scratch_.Join("other")));
    EXPECT_FALSE(FileExists(scratch_.Join("other")));
}

TEST_F(FileOpsTest, MoveCarriesAFolderWithItsFiles)
{
    ASSERT_TRUE(CreateFolder(scratch_.Join("d")));
    ASSERT_TRUE(WriteNewFile(scratch_.Join("d\\f"), "x"));
    EXPECT_TRUE(MovePath(scratch_.Join("d"), scratch_.Join("e")));
    EXPECT_EQ(ReadWholeFile(scratch_.Join("e\\f")), "x");
    EXPECT_FALSE(IsDirectory(scratch_.Join("d")));
}

TEST_F(FileOpsTest, DeleteForcedRemovesFilesOnly)
{
    const std::string path = scratch_.Join("f");
    ASSERT_TRUE(WriteNewFile(path, "x"));
    EXPECT_TRUE(DeleteForced(path));
    EXPECT_FALSE(FileExists(path));
    // Deleting a file that is already gone reports false, so the result means that a file was
    // removed.
    EXPECT_FALSE(DeleteForced(path));

    ASSERT_TRUE(CreateFolder(scratch_.Join("d")));
    EXPECT_FALSE(DeleteForced(scratch_.Join("d")));
    EXPECT_TRUE(IsDirectory(scratch_.Join("d")));
}

TEST_F(FileOpsTest, ExistenceMeansAReadableFile)
{
    ASSERT_TRUE(WriteNewFile(scratch_.Join("file"), "x"));
    ASSERT_TRUE(WriteNewFile(scratch_.Join("empty"), ""));
    ASSERT_TRUE(CreateFolder(scratch_.Join("folder")));
    // FileExists and IsDirectory are never both true here: a folder is not a file, and a path
    // below a missing or plain entry is neither.
    const struct {
        const char* name;
        bool exists;
        bool directory;
    } cases[] = {
        {"file", true, false},
        {"empty", true, false},
        {"folder", false, true},
        {"missing", false, false},
        {"folder\\missing", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(scratch_.Join(c.name)), c.exists) << c.name;
        EXPECT_EQ(IsDirectory(scratch_.Join(c.name)), c.directory) << c.name;
    }
    // A POSIX open for reading succeeds on a folder, so that build has to turn folders away
    // itself.
    EXPECT_EQ(OpenReadOnly(scratch_.Join("folder")), NoFile);
}

TEST_F(FileOpsTest, FoldersAreMadeOnceAndRemovedWhenEmpty)
{
    const std::string folder = scratch_.Join("d");
    EXPECT_TRUE(CreateFolder(folder));
    EXPECT_FALSE(CreateFolder(folder));
    ASSERT_TRUE(WriteNewFile(scratch_.Join("d\\f"), "x"));

    // The outcome is read from IsDirectory, before and after the folder is emptied.
    RemoveFolder(folder);
    EXPECT_TRUE(IsDirectory(folder)) << "a folder with a file must stay";
    ASSERT_TRUE(DeleteForced(scratch_.Join("d\\f")));
    RemoveFolder(folder);
    EXPECT_FALSE(IsDirectory(folder));
}

TEST_F(FileOpsTest, TempFilesAreEmptySeparateAndReadable)
{
    // Both are open at once, so a shared name or shared storage would show: after writes of 7 and
    // 2 bytes the first must still be 7 long.
    ScopedFile first(CreateTempFile());
    ScopedFile second(CreateTempFile());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(FileLength(first.Get()), 0);

    EXPECT_TRUE(WriteBytes(first.Get(), "payload", 7));
    EXPECT_TRUE(WriteBytes(second.Get(), "xy", 2));
    EXPECT_EQ(FileLength(first.Get()), 7);

    char buffer[8] = {};
    // Writing left the position at 7; without the seek the read would find the end and still
    // return true.
    ASSERT_EQ(SeekTo(first.Get(), 0), 0);
    EXPECT_TRUE(ReadBytes(first.Get(), buffer, 7));
    EXPECT_STREQ(buffer, "payload");
}

}  // namespace
