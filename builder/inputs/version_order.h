// Puts the old versions in the order their files' chains run, oldest first,
// whatever order --old gave them in: the package's size must not depend on it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/inputs/folder_scan.h"

// How far apart two versions look without reading a file: files one lacks
// or holds at another size, then the seconds between the times of the files
// both hold, then bytes of size (of the files one side lacks, their total).
struct VersionDistance {
    int64_t Files = 0;
    int64_t Times = 0;
    int64_t Bytes = 0;
    auto operator<=>(const VersionDistance&) const = default;
};

VersionDistance DistanceBetween(const FolderScan& a, const FolderScan& b);

// Indexes into olds, oldest first: from the new version back, each step
// takes the remaining version nearest to the one after it. Versions that
// cannot be told apart keep their given order.
std::vector<size_t> OldestFirst(const std::vector<FolderScan>& olds, const FolderScan& fresh);
