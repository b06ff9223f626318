// Helpers of the end-to-end tests of files in use and registry changes:
// a program of ours that holds a file open, the simulated restart, and the
// system's commands run from a test. Packages, files and the moves recorded
// for the next start come from the test library (tests/tools).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/writing/record_writer.h"
#include "tests/e2e/window_driver.h"
#include "tests/tools/pending_moves.h"
#include "tests/tools/scratch_folder.h"
#include "tests/tools/test_packages.h"
#include "tests/tools/wininit_win32.h"

// Runs a command line (program path first) and waits for it; its standard
// output goes to output when given. The exit code, or -1 when it could not
// start or did not end in time.
int RunCommand(const std::string& commandLine, std::string* output = nullptr, DWORD timeoutMs = 60000);

// Holds a file open as a running program holds its own, through qrvhold,
// until End or the end of the scope.
class FileHolder {
public:
    FileHolder() = default;
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder() { End(); }
    // True once the file is held.
    [[nodiscard]] bool Hold(const std::string& path);
    void End();

private:
    driver::Process process_;
};

// Carries out what a restart of the system carries out (wineboot -r): the
// delayed moves and WININIT.INI. True when it ran.
[[nodiscard]] bool SimulateRestart();

// The applier's window: the items of its output log, and a button by its text.
std::vector<std::string> LogItems(HWND mainWindow);
HWND ButtonOf(HWND mainWindow, const std::string& text);

// Waits until the process has ended; false on time-out.
bool WaitUntilEnded(const driver::Process& process, DWORD timeoutMs);
