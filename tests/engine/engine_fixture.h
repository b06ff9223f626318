// Test helpers of the engine tests: a fresh session and a hidden main window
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
#include "builder/writing/record_writer.h"
#include "engine/apply_run.h"
#include "package/loader.h"
#include "tests/tools/installed_folder_win32.h"
#include "tests/tools/result_code_print.h"
#include "tests/tools/scratch_folder.h"
#include "tests/tools/test_files.h"
#include "tests/tools/test_packages.h"
#include "tests/tools/test_registry_win32.h"

class EngineTest : public ::testing::Test, protected InstalledFolder {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the folder data as the payload (no text blocks, so the folder
    // records start at 0), opens it as package_'s payload file and makes
    // run_ a fresh run over it.
    void UsePayload(const ByteVector& folderData);
    // UserFolderData in the installed folder, named by the run's TargetText.
    void UseSection(std::string_view backupFolderName, const ByteVector& entries);

    std::vector<std::string> LogLines() const;
    // The log's lines joined with "\n", for looking for a message in it.
    std::string LogText() const;

    // The journal that a run killed in this package would have left, with
    // the given items after its head.
    std::string KilledRunJournal(std::string_view items) const;

    ScratchFolder target_;
    ScratchFolder work_;
    std::string shownFolder_;  // what resolution named for the window's field
    HWND window_ = nullptr;
    LoadedPackage package_;
    // The run the tests drive: passes and actions take it, and
    // ExecuteApplyRun(run_) runs it whole.
    ApplyRun run_;
};
