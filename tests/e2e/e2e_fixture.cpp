// Set-up of the end-to-end tests; see e2e_fixture.h.
#include "tests/e2e/e2e_fixture.h"

#include <windows.h>

#include "builder/writing/package_writer.h"
#include "builder/writing/record_writer.h"

// Gives each test a folder of its own and runs the applier inside it. SetUp makes the folder and a
// temporary one below it, MakeApplier and WriteFile put files there, Start launches a child in it,
// and TearDown ends the child before the tree goes. Both stored paths end in a backslash, so names
// are appended to them directly.
std::string StubPath() { return QRV_STUB_PATH; }
std::string ShippedStubPath() { return QRV_SHIPPED_STUB_PATH; }

std::vector<uint8_t> EmptyFolderData(const std::string& backupFolder)
{
    ByteVector data;
    FolderRecord folder;
    EXPECT_TRUE(WriteFolderRecord(data, folder));
    // The section is closed with no entry in between, so the package names a backup folder but no
    // file to change.
    EXPECT_TRUE(WriteSectionStart(data, backupFolder));
    WriteEndOfSection(data);
    return data;
}

std::vector<std::string> TemporaryPayloadFiles(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "qrv*.tmp").c_str(), &found);
    // An absent folder and one without a match both end here with an empty list; there is no
    // handle to close.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        names.emplace_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

void EndToEndTest::SetUp()
{
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(sizeof temp, temp);
    static int serial = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running side by side apart, the serial number the tests
    // within one: process 1234 starts with "qrve2e-1234-1-".
    folder_ = std::string(temp) + "qrve2e-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++serial) + "-" + info->name();
    // Process ids are used again, and CreateDirectoryA fails on a folder left under the same name.
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    folder_ += "\\";
    temporary_ = folder_ + "temp\\";
    ASSERT_TRUE(CreateDirectoryA(temporary_.c_str(), nullptr));
}

void EndToEndTest::TearDown()
{
    // A running child has the test folder as its current directory, which would keep it from being
    // deleted.
    driver::Kill(process_);
    RemoveTree(folder_.substr(0, folder_.size() - 1));
}

std::string EndToEndTest::MakeApplier(const std::string& name, std::span<const uint8_t> folderData,
                                      const std::string& description, bool compressed, const std::string& stubPath)
{
    std::vector<uint8_t> stub;
    EXPECT_TRUE(ReadWholeFile(stubPath, stub)) << stubPath;
    PackageParts parts;
    parts.Stub = stub;
    parts.Compressed = compressed;
    parts.Description = BytesOf(description);
    parts.FolderData = folderData;
    const std::string path = folder_ + name;
    EXPECT_TRUE(WritePackageFile(parts, path));
    return path;
}

std::string EndToEndTest::WriteFile(const std::string& name, std::span<const uint8_t> bytes)
{
    const std::string path = folder_ + name;
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
}

void EndToEndTest::Start(const std::string& commandLine)
{
    // The child inherits our environment at creation.
    SetEnvironmentVariableA("TMP", temporary_.c_str());
    SetEnvironmentVariableA("TEMP", temporary_.c_str());
    ASSERT_TRUE(driver::Launch(commandLine, folder_, process_))
        << commandLine << " (error " << process_.LaunchError << ")";
}
