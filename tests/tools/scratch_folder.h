// Test helpers: a fresh folder per test under the system's temporary folder,
// removed with everything in it afterwards, and small file shortcuts built
// on the operations under test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The folder, a backslash and the relative name (also natively: the
    // file operations accept "\").
    std::string Join(std::string_view name) const { return path_ + "\\" + std::string(name); }

private:
    std::string path_;
};

// Removes a folder and everything in it (on Windows read-only files and
// folders too). The path uses the system's separator.
void RemoveTree(const std::string& folder);

// Names in a folder whose path uses only "/" or the system's separator
// (no "\" to convert natively), sorted, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder);

// Makes folder the current folder until the object goes out of scope.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::string& folder);
    ~CurrentFolderScope();
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
    std::string previous_;
};

// Writes a new file with the given bytes; false when it exists or fails.
bool WriteNewFile(const std::string& path, std::string_view bytes);
// Writes the file whether or not it exists; a failure fails the test.
void PutFile(const std::string& path, std::string_view bytes);
// The whole content of a file, or MissingFile when it does not open.
inline constexpr char MissingFile[] = "<missing>";
std::string ReadWholeFile(const std::string& path);
