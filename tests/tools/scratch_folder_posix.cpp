// The native side of the test helpers: scratch folders made by mkdtemp.
#include "tests/tools/scratch_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Links are removed, never followed.
void RemoveTree(const std::string& folder)
{
    nftw(
        folder.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) {
            std::remove(path);
            return 0;  // go on with the rest whatever happened
        },
        16, FTW_DEPTH | FTW_PHYS);
}

ScratchFolder::ScratchFolder()
{
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = (temp != nullptr && *temp != '\0') ? temp : "/tmp";
    pattern += "/qrvtest-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
    else
        ADD_FAILURE() << "cannot make a scratch folder as " << pattern;
}

ScratchFolder::~ScratchFolder()
{
    if (!path_.empty()) RemoveTree(path_);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

CurrentFolderScope::CurrentFolderScope(const std::string& folder)
{
    char current[4096];
    if (getcwd(current, sizeof current) != nullptr) previous_ = current;
    // If the change fails there is nothing to undo, so the destructor must not change folders
    // either.
    if (chdir(folder.c_str()) != 0) previous_.clear();
}

CurrentFolderScope::~CurrentFolderScope()
{
    // Going on would run later tests in the wrong folder, and a destructor cannot return an error.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::abort();
}
