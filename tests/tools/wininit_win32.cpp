// WININIT.INI read and cleared for tests; see wininit_win32.h.
#include "tests/tools/wininit_win32.h"

#include <windows.h>

#include <array>

#include "tests/tools/scratch_folder.h"

namespace {

// Reads the rename records of WININIT.INI in the Windows folder and deletes that file together
// with wininit.bak, so tests can check and reset them. Both paths are built here, and a missing
// file gives an empty list.
std::string WindowsFile(const char* name)
{
    std::array<char, MAX_PATH + 1> folder{};
    const UINT length = GetWindowsDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
    return std::string(folder.data(), length) + "\\" + name;
}

}  // namespace

std::string WininitPath()
{
    return WindowsFile("WININIT.INI");
}

std::vector<std::pair<std::string, std::string>> WininitRenames()
{
    std::vector<std::pair<std::string, std::string>> lines;
    const std::string text = ReadWholeFile(WininitPath());
    if (text == MissingFile) return lines;
    bool inRename = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts: end becomes the text size, and start, one
        // past it, ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            inRename = _stricmp(line.c_str(), "[rename]") == 0;
            continue;
        }
        // The split is at the first '=', so later ones stay in the source. Repeated destinations
        // stay separate pairs, which a map would merge.
        const size_t equals = line.find('=');
        if (inRename && equals != std::string::npos) lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return lines;
}

void ClearWininit()
{
    DeleteFileA(WininitPath().c_str());
    DeleteFileA(WindowsFile("wininit.bak").c_str());
}

bool WininitExists()
{
    return GetFileAttributesA(WininitPath().c_str()) != INVALID_FILE_ATTRIBUTES;
}
