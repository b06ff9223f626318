// What only Windows shows of the file operations: share modes, attributes,
// file times and where the temporary files live.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/crc32.h"
#include "support/dos_time.h"
#include "support/file_ops.h"
#include "tests/tools/invalid_dos_times.h"
#include "tests/tools/scratch_folder.h"

namespace {

// Sets the file operations against raw Win32 calls, which show what the portable interface hides:
// sharing, attributes, exact file times and the temp folder. Tests hold a handle in a ScopedFile
// and probe the same path by name, or change a file through its handle and query it with
// GetFileTime. The order matters, since an open handle decides what later opens, moves and deletes
// may do, so handles are closed by Reset or by the end of a block before the path is tested again.
class FileOpsWin32Test : public ::testing::Test {
protected:
    ScratchFolder scratch_;
};

// Share mode 0 refuses every other open while the handle lives. The failure value is turned into
// NoFile so that the function fits the table beside OpenReadOnly and OpenReadWrite and ScopedFile
// tests it in the same way.
FileHandle OpenUnshared(const std::string& path)
{
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? NoFile : handle;
}

// While one handle is open, what may others do with the file? A holder
// with write access shuts out even readers, since they do not share
// writing: a file that OpenReadWrite holds counts as absent.
TEST_F(FileOpsWin32Test, SharingWhileAFileIsHeld)
{
    const struct {
        const char* holder;
        FileHandle (*open)(const std::string&);
        bool exists;     // FileExists, OpenReadOnly
        bool writable;   // OpenReadWrite
    } cases[] = {
        {"OpenReadWrite", OpenReadWrite, false, false},
        {"OpenReadOnly", OpenReadOnly, true, false},
        {"no sharing", OpenUnshared, false, false},
    };
    const std::string path = scratch_.Join("held");
    const std::string moved = scratch_.Join("moved");
    ASSERT_TRUE(WriteNewFile(path, "data"));
    for (const auto& c : cases) {
        {
            // The inner block closes holder, reader and writer before the next row; a handle left
            // open would distort that row's sharing.
            ScopedFile holder(c.open(path));
            ASSERT_TRUE(holder) << c.holder;
            EXPECT_EQ(FileExists(path), c.exists) << c.holder;
            ScopedFile reader(OpenReadOnly(path));
            EXPECT_EQ(static_cast<bool>(reader), c.exists) << c.holder;
            ScopedFile writer(OpenReadWrite(path));
            EXPECT_EQ(static_cast<bool>(writer), c.writable) << c.holder;
            // Move and delete must fail for every holder, and the following rows rely on it, since
            // they reuse the same file.
            EXPECT_FALSE(MovePath(path, moved)) << c.holder;
            EXPECT_FALSE(DeleteForced(path)) << c.holder;
        }
        EXPECT_TRUE(FileExists(path)) << c.holder << " closed";
    }
}

TEST_F(FileOpsWin32Test, NewFilesAreSharedWithNobody)
{
    const std::string path = scratch_.Join("new");
    ScopedFile file(CreateNew(path));
    ASSERT_TRUE(file);
    // The file is on disk already, but FileExists means readable, so it answers false until Reset
    // closes the only handle.
    EXPECT_FALSE(FileExists(path));
    file.Reset();
    EXPECT_TRUE(FileExists(path));
}

TEST_F(FileOpsWin32Test, ReadOnlyFileExistsAndIsDeletedByForce)
{
    const std::string path = scratch_.Join("ro");
    ASSERT_TRUE(WriteNewFile(path, "x"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(FileExists(path));
    // A plain delete has to fail first; otherwise the test would pass even if DeleteForced ignored
    // the attribute.
    ASSERT_FALSE(DeleteFileA(path.c_str())) << "the attribute must be what stands in the way";

    EXPECT_TRUE(DeleteForced(path));
    // Asks for the attributes directly, because FileExists also answers false for a file that is
    // present but cannot be opened.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileOpsWin32Test, FolderAttributesDoNotHideAFolder)
{
    const DWORD attributes[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_ARCHIVE,
                                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    for (DWORD attribute : attributes) {
        // The attribute value makes each name distinct, "d1", "d2", "d32" and "d7", so
        // CreateFolder never meets a folder from an earlier round.
        const std::string folder = scratch_.Join("d" + std::to_string(attribute));
        ASSERT_TRUE(CreateFolder(folder));
        ASSERT_TRUE(SetFileAttributesA(folder.c_str(), attribute));
        EXPECT_TRUE(IsDirectory(folder)) << std::hex << attribute;
        EXPECT_FALSE(FileExists(folder)) << std::hex << attribute;
    }
}

// Lists full paths, so that the result can be passed straight to the file calls. GetTempPathA ends
// its path with a backslash, which is why the name is appended without a separator.
std::vector<std::string> TempFilesNow()
{
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    EXPECT_GT(length, 0u);
    std::vector<std::string> names;
    for (const std::string& name : FolderEntries(temp)) {
        // rfind with position 0 is a prefix test: "qrv1.tmp" is kept, while "qrvtest-1" is
        // dropped.
        if (name.rfind("qrv", 0) == 0 && name.rfind("qrvtest-", 0) != 0) names.push_back(std::string(temp) + name);
    }
    return names;
}

TEST_F(FileOpsWin32Test, TempFileLivesInTheTempFolderUntilClosed)
{
    const std::vector<std::string> before = TempFilesNow();
    ScopedFile file(CreateTempFile());
    ASSERT_TRUE(file);
    const std::vector<std::string> during = TempFilesNow();
    // Counting works only while nothing else adds or removes "qrv" files in the temp folder
    // between the two listings.
    ASSERT_EQ(during.size(), before.size() + 1) << "one new \"qrv\" file in the temp folder";

    std::string name;
    // The new file is the one entry of the second listing that the first lacks.
    for (const std::string& candidate : during) {
        bool old = false;
        for (const std::string& b : before) old = old || b == candidate;
        if (!old) name = candidate;
    }
    EXPECT_FALSE(FileExists(name)) << "the temporary file is shared with nobody";

    file.Reset();
    // A false FileExists would prove nothing here, as it was false while the file was open too;
    // missing attributes show that closing removed it.
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << name;
    EXPECT_EQ(TempFilesNow(), before);
}

// Last-write time of a file, in local time.
SYSTEMTIME LocalWriteTime(FileHandle file)
{
    FILETIME written{};
    FILETIME local{};
    SYSTEMTIME fields{};
    EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    // File times are stored in UTC, so they are shifted to local time before being split into
    // fields. This call applies the current offset, not the one in force on the file's date.
    EXPECT_TRUE(FileTimeToLocalFileTime(&written, &local));
    EXPECT_TRUE(FileTimeToSystemTime(&local, &fields));
    return fields;
}

TEST_F(FileOpsWin32Test, DosTimeBecomesTheLastWriteTime)
{
    const std::string path = scratch_.Join("f");
    ASSERT_TRUE(WriteNewFile(path, "x"));
    ScopedFile file(OpenReadWrite(path));
    ASSERT_TRUE(file);
    // Taken before SetDosTime so that a change to the last-access time can be told apart from the
    // write time it should set.
    FILETIME accessedBefore{};
    ASSERT_TRUE(GetFileTime(file.Get(), nullptr, &accessedBefore, nullptr));

    SetDosTime(file.Get(), PackDosTime({2021, 6, 15, 13, 45, 30}));
    const SYSTEMTIME t = LocalWriteTime(file.Get());
    EXPECT_EQ(t.wYear, 2021);
    EXPECT_EQ(t.wMonth, 6);
    EXPECT_EQ(t.wDay, 15);
    EXPECT_EQ(t.wHour, 13);
    EXPECT_EQ(t.wMinute, 45);
    EXPECT_EQ(t.wSecond, 30);

    FILETIME accessedAfter{};
    ASSERT_TRUE(GetFileTime(file.Get(), nullptr, &accessedAfter, nullptr));
    EXPECT_EQ(CompareFileTime(&accessedBefore, &accessedAfter), 0) << "last-access time must stay";
}

TEST_F(FileOpsWin32Test, InvalidDosDateSetsNothing)
{
    const std::string path = scratch_.Join("f");
    ASSERT_TRUE(WriteNewFile(path, "x"));
    ScopedFile file(OpenReadWrite(path));
    ASSERT_TRUE(file);
    // A valid baseline; each refused stamp has to leave 1999 and second 58 in place.
    SetDosTime(file.Get(), PackDosTime({1999, 12, 31, 23, 59, 58}));

    for (const InvalidDosTime& c : InvalidDosDates) {
        SetDosTime(file.Get(), c.Stamp);
        const SYSTEMTIME t = LocalWriteTime(file.Get());
        EXPECT_EQ(t.wYear, 1999) << c.Name;
        EXPECT_EQ(t.wSecond, 58) << c.Name;
    }
}

TEST_F(FileOpsWin32Test, UnreadableFileNeverMatches)
{
    const std::string path = scratch_.Join("f");
    ASSERT_TRUE(WriteNewFile(path, "abcdefgh"));
    // Opened for writing only: the length can still be queried, but every read fails.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ScopedFile writeOnly(handle);
    ASSERT_EQ(FileLength(writeOnly.Get()), 8);

    bool ok = true;
    const uint32_t crc = FileCrc32(writeOnly.Get(), 0, 0, &ok);
    EXPECT_FALSE(ok);
    // The fingerprint has the true length, 8, and the very value the failed calculation returned,
    // so only the read failure itself can make the match false.
    EXPECT_FALSE(MatchesFingerprint(writeOnly.Get(), {8, crc, 0, 0}));
}

}  // namespace
