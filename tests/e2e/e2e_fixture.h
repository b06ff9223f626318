// Shared set-up of the end-to-end tests: a folder of the test's own, the
// real applier stub with a package appended, and the window driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/e2e/window_driver.h"
#include "tests/tools/scratch_folder.h"  // RemoveTree

// The applier stub of this build tree (a Windows path): its test build,
// whose crash-test seam works (QRV_FAULT_STOP_AT, QRV_FAULT_FAIL_AT).
std::string StubPath();
// The stub that ships, which has no such seam.
std::string ShippedStubPath();
// Folder data of a package for the user's folder with one empty section.
std::vector<uint8_t> EmptyFolderData(const std::string& backupFolder = "BACKUP");
// Names of the "qrv" temporary files in a folder (with a trailing backslash).
std::vector<std::string> TemporaryPayloadFiles(const std::string& folder);

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder of this test, with a trailing backslash.
    const std::string& Folder() const { return folder_; }
    // Writes the stub (StubPath() unless given) with a package appended as
    // Folder() + name; returns its path.
    std::string MakeApplier(const std::string& name, std::span<const uint8_t> folderData,
                            const std::string& description = {}, bool compressed = true,
                            const std::string& stubPath = StubPath());
    // Writes raw bytes as a file of the test folder; returns its path.
    std::string WriteFile(const std::string& name, std::span<const uint8_t> bytes);

    // Starts a command line in the test folder; the process ends with the test.
    // Its temporary folder (TMP, TEMP) is TemporaryFolder(), so that tests
    // running side by side in one prefix never see each other's files.
    void Start(const std::string& commandLine);
    const std::string& TemporaryFolder() const { return temporary_; }
    driver::Process process_;

private:
    std::string folder_;
    std::string temporary_;
};
