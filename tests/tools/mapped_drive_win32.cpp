// A drive of the test's own; see mapped_drive_win32.h.
#include "tests/tools/mapped_drive_win32.h"

#include <windows.h>

#include <vector>

#include "tests/tools/scratch_folder.h"

namespace {

// Starts a program of the Unix side with its arguments. Wine gives no
// handle to wait on for such a program: the caller waits for its effect.
void StartUnix(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string commandLine = "Z:" + program;
    for (char& byte : commandLine) {
        if (byte == '/') byte = '\\';
    }
    for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Waits up to 10 s for the root to be there (or, with present false, gone).
bool RootBecomes(const std::string& root, bool present)
{
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(20)) {
        if ((GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
    }
    return false;
}

}  // namespace

MappedDrive::MappedDrive()
{
    char prefix[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    if (length == 0 || length >= sizeof prefix) return;
    static int serial = 0;
    const std::string target = "/tmp/qrvdrive-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    folder_ = "Z:" + target;
    for (char& byte : folder_) {
        if (byte == '/') byte = '\\';
    }
    RemoveTree(folder_);
    if (!CreateDirectoryA(folder_.c_str(), nullptr)) return;
    const DWORD used = GetLogicalDrives();
    for (char letter = 'Y'; letter >= 'M'; --letter) {
        if ((used & (1u << (letter - 'A'))) != 0) continue;
        const std::string link = std::string(prefix) + "/dosdevices/" + static_cast<char>(letter - 'A' + 'a') + ":";
        StartUnix("/bin/ln", {"-s", target, link});
        const std::string root = std::string(1, letter) + ":\\";
        if (RootBecomes(root, true)) {
            link_ = link;
            root_ = root;
        }
        return;
    }
}

MappedDrive::~MappedDrive()
{
    if (!link_.empty()) {
        StartUnix("/bin/rm", {"-f", link_});
        (void)RootBecomes(root_, false);
    }
    if (!folder_.empty()) RemoveTree(folder_);
}
