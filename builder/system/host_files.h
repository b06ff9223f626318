// The build machine's files, as qrvbuild needs them: paths are UTF-8 on
// every platform (on Windows they go through the wide interface, so any
// name and any length works). A failure leaves errno set, so that callers
// word it with std::strerror on either platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

enum class PathKind { Missing, File, Folder, Other };

struct PathInfo {
    PathKind Kind = PathKind::Missing;
    bool Link = false;          // a symbolic link, junction or other reparse point
    int64_t Size = 0;           // of a file
    int64_t ModifiedTime = 0;   // seconds since 1970 (UTC), rounded down
};

// What path names; with followLinks false a link is described itself (Link
// set, Kind Other). False (errno set) when it cannot be told.
[[nodiscard]] bool DescribePath(const std::string& path, bool followLinks, PathInfo& info);
// The names in a folder, without "." and "..", in no order.
[[nodiscard]] bool ListFolder(const std::string& path, std::vector<std::string>& names);
// Whether the file opens for reading.
[[nodiscard]] bool OpensForReading(const std::string& path);
// A C stream, as std::fopen gives it.
std::FILE* OpenStream(const std::string& path, const char* mode);

// A read-only mapping of a whole file; an empty file maps to nothing.
[[nodiscard]] bool MapWholeFile(const std::string& path, std::span<const uint8_t>& bytes);
void UnmapWholeFile(std::span<const uint8_t> bytes);

// The path with every link resolved and in the system's own spelling (the
// case the names have on disk on Windows), with "/" between names; for a
// file that does not exist yet, its folder resolved and its name appended.
// Empty when even the folder cannot be resolved.
std::string ResolvedPath(const std::string& path);
// Whether two paths name one file (hard links and other spellings too).
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

// Creates a file that must not exist yet, empty.
[[nodiscard]] bool CreateExclusive(const std::string& path);
// Writes bytes over the file's contents.
[[nodiscard]] bool WriteWhole(const std::string& path, std::span<const uint8_t> bytes);
// Moves from onto to, replacing a file there.
[[nodiscard]] bool ReplaceWith(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);

// The folder that holds this program.
std::string ProgramFolder();
