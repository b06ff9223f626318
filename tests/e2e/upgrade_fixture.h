// Set-up of the end-to-end upgrade tests: an installed folder with real
// files, packages made from them, the applier started on that folder and
// driven through its window, and what a person checks afterwards: contents,
// backup copies, file times and the lines of the output list.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "builder/writing/record_writer.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/tools/installed_folder_win32.h"
#include "tests/tools/test_files.h"
#include "tests/tools/test_packages.h"

using Lines = std::vector<std::string>;

// size bytes that look like a program's: mixed, never all alike, the same for
// the same seed.
std::string SampleContent(uint32_t seed, size_t size);

// The time every installed file gets, so that moved copies can be told by it.
inline constexpr uint32_t InstalledTime = DosTime(2001, 2, 3, 4, 5, 6);

// The lines of the output list, as the catalogue's texts come out of the
// log's word wrap at 79 columns (Big5 bytes).
namespace logline {
std::string Blanks(size_t count);
// Message 30, the first line of every run (an empty line follows it).
extern const std::string Checking;
// Message 20 for a file, completed by its outcome on the same line.
std::string File(std::string_view name, std::string_view outcome = {});
extern const std::string Done;       // 36
extern const std::string UpToDate;   // 34
extern const std::string NoSource;   // 31
extern const std::string Applied;    // 24, on a line of its own
extern const std::string Unchanged;  // 53, after a failed run
}  // namespace logline

class UpgradeTest : public EndToEndTest, protected InstalledFolder {
protected:
    // Children of the main window in creation order.
    enum ControlIndex { ExitButton, ApplyButton, BrowseButton, TargetField, DescriptionPane, OutputList };

    void SetUp() override;

    // The installed folder, Folder() + "app", without a trailing backslash.
    const std::string& App() const { return InstalledPath(); }
    // Empties the installed folder.
    void ClearInstalled() const;
    // Writes a file of the installed folder with InstalledTime or the time given.
    void Install(std::string_view name, std::string_view content, uint32_t dosTime = InstalledTime) const;
    uint32_t TimeOf(std::string_view name) const { return LastWriteDosTime(Installed(name)); }

    // Starts the applier with argument (nothing when empty) in currentFolder
    // (Folder() when empty) and returns its main window once the run that
    // it starts by itself has ended; null on time-out.
    HWND StartUpgrade(const std::string& applier, const std::string& argument,
                      const std::string& currentFolder = {});
    // Alt+a, as a person presses it: the window runs the package again.
    // Returns once that run has ended.
    bool PressAltA(HWND window) const;
    Lines LogLines(HWND window) const;
    driver::Control ControlOf(HWND window, ControlIndex index) const;
    // Closes the idle window and expects the program to end with the exit
    // code of its last run.
    void CloseWindow(HWND window, int expectedExit = 0);
    // Closes the idle window and returns the program's exit code.
    int CloseWindowExit(HWND window);
};
