// What a make does with each file, as the items of make --json and as the
// listing of `qrvbuild make --dry-run`: what the package would patch, add,
// retire and keep, with sizes, one file a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/inputs/folder_rules.h"
#include "builder/inputs/folder_scan.h"

struct PlanItem {
    std::string Action;  // "patch", "add", "retire" or "keep"
    std::string Path;    // UTF-8, "/" between folders
    std::string From;    // patch: the newest old name of a moved file; "" when not moved
    int64_t Size = 0;    // the new file's bytes (keep: the kept old file's); 0 for retire
    std::vector<int64_t> OlderSizes;  // patch: each older content's size, oldest first
    std::string Flag;                 // patch: "quiet", "optional" or ""
};

// Package order, then the kept files: the old files the new version lacks
// that a --keep pattern takes.
std::vector<PlanItem> PlanItems(const std::vector<PlannedEntry>& plan, const std::vector<FolderScan>& olds,
                                const FolderScan& fresh, const std::vector<std::string>& keep);
std::string PlanListing(const std::vector<PlanItem>& items);
