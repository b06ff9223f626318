// The PayloadFile is a real temporary file that the system removes as soon
// as its handle is closed.
#include <gtest/gtest.h>

#include <windows.h>

#include "package_fixture.h"

namespace {

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(PackageTest, PayloadFileVanishesWhenClosed)
{
    const auto folder = PatternBytes(5000);
    ASSERT_EQ(LoadBytes(Build(PackageParts{.Compressed = true, .FolderData = folder})), ResultCode::Ok);

    char name[MAX_PATH] = {};
    const DWORD length = GetFinalPathNameByHandleA(reader_.File, name, sizeof name, FILE_NAME_NORMALIZED);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof name);
    const std::string path = name;
    EXPECT_NE(path.find("qrv"), std::string::npos) << path;
    EXPECT_TRUE(Exists(path)) << path;

    package_.Payload.Reset();
    EXPECT_FALSE(Exists(path)) << path;
}

}  // namespace
