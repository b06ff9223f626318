// Decides what the package does with each file, from the old versions'
// folders (oldest first) and the new one:
//   in the new folder and every old one, different somewhere  -> patched,
//       its variants the distinct older contents, oldest first
//   in the new folder and only some old ones, or in none       -> patched
//       when every old version lacking it has a file much like it (a
//       rename or a move: that file is the variant's source), else added
//   in an old folder only (and not kept)                       -> removed
//   the same everywhere                                        -> nothing
// Names match without regard to case, as Windows matches them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/inputs/folder_scan.h"
#include "package/entry_format.h"

enum class PlanKind { Patched, Added, Retired };

struct PlannedEntry {
    PlanKind Kind = PlanKind::Added;
    std::string Key;
    std::string Path;  // UTF-8, the new folder's spelling (retired: the newest old one's)
    std::string Name;  // the package name (Big5)
    const ScannedFile* New = nullptr;      // patched and added
    std::vector<const ScannedFile*> Chain;  // patched: one file per distinct older content, oldest first;
                                            // one of another key is the variant's source name
    bool Moved = false;                     // some of Chain lies under another name
    uint8_t EntryFlags = 0;                 // Optional and Quiet
};

struct PlanOptions {
    std::vector<std::string> Optional;  // patched files the upgrade can do without
    std::vector<std::string> SilentOptional;  // as Optional, and without the applier's warning
    std::vector<std::string> Keep;      // old files not to retire
    std::string BackupFolderKey;        // FoldCase of the backup folder's name
};

inline constexpr int MaxChainLength = MaxVariants;  // one variant per older content

// The entries in package order (by key; retired files last). False, with
// error naming the file, for a name that is a file in one version and a
// folder in another, a file inside the backup folder, more than MaxChainLength
// distinct older contents, or a file that cannot be read.
[[nodiscard]] bool PlanEntries(const std::vector<FolderScan>& olds, const FolderScan& fresh,
                               const PlanOptions& options, std::vector<PlannedEntry>& plan, std::string& error);

// True when the two files hold the same bytes; false also when one cannot
// be read (ok is then false).
bool SameContent(const ScannedFile& a, const ScannedFile& b, bool& ok);
