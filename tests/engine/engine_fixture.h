// Test helpers of the engine tests: a fresh State and a hidden main window
// per test (so the log and the target-folder field exist), an installed
// folder of the test's own, payloads made with the record writer, and a few
// shortcuts for files, file times and registry values.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/result_code.h"
#include "builder/record_writer.h"
#include "tests/tools/scratch_folder.h"
#include "tests/tools/test_files.h"
#include "tests/tools/test_packages.h"

// A key of this process under HKEY_LOCAL_MACHINE\Software, deleted with its
// values afterwards.
class TestRegistryKey {
public:
    TestRegistryKey();
    ~TestRegistryKey();
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;
    const std::string& SubKey() const { return subKey_; }
    void SetString(const std::string& name, const std::string& value) const;  // REG_SZ with its zero
    void SetBinary(const std::string& name, const ByteVector& value) const;

private:
    std::string subKey_;
    HKEY key_ = nullptr;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the folder data as the payload (no text blocks, so the folder
    // records start at 0) and opens it as the PayloadFile.
    void UsePayload(const ByteVector& folderData);
    // UserFolderData in the installed folder, named by TargetText.
    void UseSection(std::string_view backupFolderName, const ByteVector& entries);

    // The installed folder: paths in it, files and their content.
    std::string Installed(std::string_view name) const { return target_.Join(name); }
    void Install(std::string_view name, std::string_view content) const;
    std::string Content(std::string_view name) const { return ReadWholeFile(Installed(name)); }
    std::vector<std::string> Entries(std::string_view folder = "") const;

    std::vector<std::string> LogLines() const;
    // The log's lines joined with "\n", for looking for a message in it.
    std::string LogText() const;

    ScratchFolder target_;
    ScratchFolder work_;
    std::string shownFolder_;  // what resolution named for the window's field
    HWND window_ = nullptr;
};

// Makes ResultCode readable in failure messages.
void PrintTo(ResultCode code, std::ostream* out);
