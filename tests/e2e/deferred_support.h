// Helpers of the end-to-end tests of files in use and registry changes:
// packages with patched files, a program of ours that holds a file open,
// the moves recorded for the next start (delayed moves and WININIT.INI),
// the simulated restart, and the system's commands run from a test.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/record_writer.h"
#include "tests/e2e/window_driver.h"
#include "tests/tools/pending_moves.h"

// Entry writers that fail the test when the writer refuses.
// A patched file that rebuilds newText from oldText.
void AddPatchedFile(ByteVector& out, std::string_view name, std::string_view oldText, std::string_view newText);
void AddAddedFile(ByteVector& out, std::string_view name, std::string_view content);
void AddRemovedFile(ByteVector& out, std::string_view name);
// A package for the user's folder: one section with these entries.
ByteVector UserFolderPackage(std::string_view backupFolderName, const ByteVector& entries);

// Files of a test folder.
void PutFile(const std::string& path, std::string_view content);
// The file's content, or "<absent>" when it cannot be read.
std::string ContentOf(const std::string& path);
// Names in a folder, sorted; "." and ".." left out.
std::vector<std::string> ListFolder(const std::string& folder);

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


// The lines of WININIT.INI's "rename" section in file order, as
// (destination, source) pairs.
std::vector<std::pair<std::string, std::string>> WininitRenames();
// Removes WININIT.INI and the wininit.bak that a restart leaves.
void ClearWininit();
bool WininitExists();

// Carries out what a restart of the system carries out (wineboot -r): the
// delayed moves and WININIT.INI. True when it ran.
[[nodiscard]] bool SimulateRestart();

// The applier's window: the items of its output log, and a button by its text.
std::vector<std::string> LogItems(HWND mainWindow);
HWND ButtonOf(HWND mainWindow, const std::string& text);

// Waits until the process has ended; false on time-out.
bool WaitUntilEnded(const driver::Process& process, DWORD timeoutMs);
