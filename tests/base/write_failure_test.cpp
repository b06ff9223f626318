// A write that fails says why: a full disk, a denied write and a file that
// another program holds are three messages, each after a real failure of
// the system.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/write_failure.h"
#include "tests/tools/scratch_folder.h"

namespace {

TEST(WriteFailure, EachCauseHasItsOwnCode)
{
    ScratchFolder folder;
    const std::string path = folder.Join("file.bin");
    CloseFile(CreateNew(path));
    const char byte = 'x';

    // A handle that may only read.
    {
        ScopedFile readOnly(OpenReadOnly(path));
        ASSERT_TRUE(readOnly);
        ASSERT_FALSE(WriteBytes(readOnly.Get(), &byte, 1));
        EXPECT_EQ(WriteFailureCode(), ResultCode::WriteDenied);
    }
    // A file another program holds without sharing.
    {
        const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(OpenReadWrite(path), NoFile);
        EXPECT_EQ(WriteFailureCode(), ResultCode::FileLocked);
        CloseHandle(held);
    }
    // A device that is always full.
    {
        const HANDLE full = CreateFileA("Z:\\dev\\full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(full, INVALID_HANDLE_VALUE);
        ASSERT_FALSE(WriteBytes(full, &byte, 1));
        EXPECT_EQ(WriteFailureCode(), ResultCode::DiskFull);
        CloseHandle(full);
    }
}

}  // namespace
