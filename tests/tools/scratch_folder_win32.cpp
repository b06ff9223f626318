// The Windows side of the test helpers: scratch folders under GetTempPathA.
#include "tests/tools/scratch_folder.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

// Clears attributes first, so read-only files and folders go too.
void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    // The search handle is tested before use, so a folder that cannot be listed goes straight to
    // the removal attempt below.
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Without this the recursion would enter the folder itself again and then its parent,
            // deleting outside the tree.
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // These attributes were read by the search, before the call above reset them.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        // The search must be closed before RemoveDirectoryA, as an open search handle keeps the
        // folder in use.
        FindClose(search);
    }
    SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(folder.c_str());
}

ScratchFolder::ScratchFolder()
{
    // The process id separates test programs running at once, and the counter separates folders
    // within one: qrvtest-1234-0, then qrvtest-1234-1. It is atomic, so threads get different
    // numbers too.
    static std::atomic<int> counter{0};
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    for (;;) {
        path_ = std::string(temp) + "qrvtest-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter++);
        // CreateDirectoryA fails on a name that exists, so a folder left by an earlier process
        // with the same id is passed over, not reused.
        if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    }
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(path_);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // The search order depends on the file system; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

CurrentFolderScope::CurrentFolderScope(const std::string& folder)
{
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    previous_ = current;
    // The current folder belongs to the whole process, so other threads see the change as well.
    SetCurrentDirectoryA(folder.c_str());
}

CurrentFolderScope::~CurrentFolderScope()
{
    // Windows does not remove a folder that is current. A scope inside a ScratchFolder must
    // therefore end first, which declaring it after the folder ensures.
    SetCurrentDirectoryA(previous_.c_str());
}
