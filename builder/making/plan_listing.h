// The listing of `qrvbuild make --dry-run`: what the package would patch,
// add, retire and keep, with sizes, one file a line.
#pragma once

#include <string>
#include <vector>

#include "builder/inputs/folder_rules.h"
#include "builder/inputs/folder_scan.h"

// Kept files are the old files the new version lacks that a --keep
// pattern takes.
std::string PlanListing(const std::vector<PlannedEntry>& plan, const std::vector<FolderScan>& olds,
                        const FolderScan& fresh, const std::vector<std::string>& keep);
