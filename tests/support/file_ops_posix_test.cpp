// What only the native build shows of the file operations: "\" paths with
// Big5 trail bytes, file times through mktime, and temporary files that
// never appear in the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "support/dos_time.h"
#include "support/file_ops.h"
#include "tests/tools/invalid_dos_times.h"
#include "tests/tools/scratch_folder.h"

namespace {

using Names = std::vector<std::string>;

// Runs the native operations inside a scratch folder and reads the outcome back by another route,
// such as slash paths or stat. Google Test builds a new fixture, and so a new ScratchFolder, for
// each test. The time tests pack calendar fields, pass them to SetDosTime on an open handle and
// compare what LocalWriteTime reports.
class FileOpsPosixTest : public ::testing::Test {
protected:
    ScratchFolder scratch_;
};

TEST_F(FileOpsPosixTest, BackslashesSeparateButTrailBytesDoNot)
{
    ASSERT_TRUE(CreateFolder(scratch_.Join("d")));
    // The tail is the bytes 5C B3 5C: the first 5C separates, the second belongs to the name.
    // Splitting at both would leave a lone B3 as a folder name.
    ASSERT_TRUE(WriteNewFile(scratch_.Join("d\\許"), "x"));  // B3 5C
    EXPECT_EQ(FolderEntries(scratch_.Path() + "/d"), Names{"許"});
    EXPECT_TRUE(FileExists(scratch_.Path() + "/d/許"));
}

TEST_F(FileOpsPosixTest, MoveNeverReplacesAFolder)
{
    ASSERT_TRUE(CreateFolder(scratch_.Join("a")));
    ASSERT_TRUE(CreateFolder(scratch_.Join("b")));
    // Both folders are empty on purpose: a plain POSIX rename would replace an empty target
    // folder.
    EXPECT_FALSE(MovePath(scratch_.Join("a"), scratch_.Join("b")));
    EXPECT_TRUE(IsDirectory(scratch_.Join("a")));
}

TEST_F(FileOpsPosixTest, TempFileHasNoNameInTheFolder)
{
    const char* saved = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("TMPDIR", scratch_.Path().c_str(), 1);
    ScopedFile file(CreateTempFile());
    // Restored before the first ASSERT, which would leave the test early with TMPDIR still
    // changed.
    if (saved) {
        setenv("TMPDIR", previous.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    ASSERT_TRUE(file);
    EXPECT_EQ(FolderEntries(scratch_.Path()), Names{});
    EXPECT_TRUE(WriteBytes(file.Get(), "abc", 3));
    EXPECT_EQ(FileLength(file.Get()), 3);
}

std::tm LocalWriteTime(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    std::tm fields{};
    localtime_r(&info.st_mtime, &fields);
    return fields;
}

TEST_F(FileOpsPosixTest, DosTimeBecomesTheModificationTime)
{
    const std::string path = scratch_.Path() + "/f";
    ASSERT_TRUE(WriteNewFile(path, "x"));
    ScopedFile file(OpenReadWrite(path));
    ASSERT_TRUE(file);

    SetDosTime(file.Get(), PackDosTime({2021, 6, 15, 13, 45, 30}));
    const std::tm t = LocalWriteTime(path);
    // tm_year counts from 1900 and tm_mon from 0, so 2021 reads as 121 and June as 5.
    EXPECT_EQ(t.tm_year, 121);
    EXPECT_EQ(t.tm_mon, 5);
    EXPECT_EQ(t.tm_mday, 15);
    EXPECT_EQ(t.tm_hour, 13);
    EXPECT_EQ(t.tm_min, 45);
    EXPECT_EQ(t.tm_sec, 30);
}

TEST_F(FileOpsPosixTest, InvalidDosTimeSetsNothing)
{
    const std::string path = scratch_.Path() + "/f";
    ASSERT_TRUE(WriteNewFile(path, "x"));
    ScopedFile file(OpenReadWrite(path));
    ASSERT_TRUE(file);
    // A valid baseline: a stamp that is wrongly accepted shows up as a year other than 99 or a
    // second other than 58.
    SetDosTime(file.Get(), PackDosTime({1999, 12, 31, 23, 59, 58}));

    std::vector<InvalidDosTime> cases(std::begin(InvalidDosDates), std::end(InvalidDosDates));
    cases.insert(cases.end(), std::begin(NonexistentDosTimes), std::end(NonexistentDosTimes));
    for (const InvalidDosTime& c : cases) {
        SetDosTime(file.Get(), c.Stamp);
        const std::tm t = LocalWriteTime(path);
        EXPECT_EQ(t.tm_year, 99) << c.Name;
        EXPECT_EQ(t.tm_sec, 58) << c.Name;
    }
    // A valid stamp must still work after the refused ones.
    SetDosTime(file.Get(), PackDosTime({2020, 2, 29, 12, 0, 0}));
    EXPECT_EQ(LocalWriteTime(path).tm_year, 120) << "29 February of a leap year";
}

}  // namespace
