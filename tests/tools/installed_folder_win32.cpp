// The installed folder of a test; see installed_folder_win32.h.
#include "tests/tools/installed_folder_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "builder/writing/package_writer.h"
#include "builder/writing/record_writer.h"
#include "support/big5.h"
#include "tests/tools/scratch_folder.h"
#include "tests/tools/test_bytes.h"

void InstalledFolder::Install(std::string_view name, std::string_view content) const
{
    const std::string path = Installed(name);
    // Big5 trail bytes can be 0x5C: only a backslash that starts a
    // character separates folders.
    for (size_t i = installed_.size() + 1; i < path.size(); i += CharacterLength(path, i, IsBig5LeadByte)) {
        if (path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(WriteWholeFile(path, Bytes(content))) << path << " error " << GetLastError();
}

std::string InstalledFolder::Content(std::string_view name) const
{
    return ReadWholeFile(Installed(name));
}

std::vector<std::string> InstalledFolder::Entries(std::string_view folder) const
{
    return FolderEntries(folder.empty() ? installed_ : Installed(folder));
}

std::vector<std::string> InstalledFolder::Tree(std::string_view folder) const
{
    std::vector<std::string> lines;
    const std::string prefix = folder.empty() ? std::string() : std::string(folder) + "\\";
    for (const std::string& name : Entries(folder)) {
        const std::string path = prefix + name;
        if ((GetFileAttributesA(Installed(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            const std::vector<std::string> below = Tree(path);
            lines.insert(lines.end(), below.begin(), below.end());
            continue;
        }
        const std::string content = Content(path);
        lines.push_back(path + " " + std::to_string(content.size()) + " " + std::to_string(Crc32Of(Bytes(content))));
    }
    return lines;
}
