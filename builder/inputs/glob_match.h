// The file patterns of --optional, --silent-optional, --keep and --exclude, matched
// without regard to case as Windows names are.
//
// "*" matches any characters but "/", "?" one character but "/", "**" any
// characters including "/". A pattern without "/" is tried on the file's
// own name and on every folder above it; one with "/" on the whole relative
// path and on every folder path above it. So "*.log" takes every log file,
// "cache" every file below any folder named cache, and "doc/old" every file
// below doc/old.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Matches one pattern against one whole text (both UTF-8).
bool GlobMatches(std::string_view pattern, std::string_view text);
// True when any pattern takes the relative path ("dir/file", UTF-8).
bool AnyPatternTakes(const std::vector<std::string>& patterns, std::string_view relativePath);
