// Commit, rollback and clean-up: the actions that put the staged files in
// place (keeping the replaced ones in the folder's backup sub-folder), undo
// that after a later failure, and remove what the check pass left behind.
#pragma once

#include <cstdint>
#include <string>

#include "app/result_code.h"
#include "package/entry_reader.h"

// Bits of a State.CommitMoves record: what the commit pass moved for one entry.
inline constexpr uint8_t MovedToBackup = 0x01;   // the installed file went to the backup folder
inline constexpr uint8_t MovedIntoPlace = 0x02;  // the staged file took the installed name

// Kinds 1 and 2: the installed file to the backup folder, the staged file
// into place, the entry's file time. Kind 3: the installed file to the
// backup folder. Records what it moved. Results: 0, 7, 8, 37.
[[nodiscard]] ResultCode CommitEntry(int folderIndex, EntryKind kind);

// Keeps the file at targetPath as the one backup copy of its name. moved
// tells whether a file was moved. Results: 0 (also when there is no file),
// 8 (an older copy cannot be deleted), 7 (the file cannot be moved).
[[nodiscard]] ResultCode MoveToBackup(const std::string& targetPath, const std::string& backupPath, bool& moved);

// Moves back the installed file that this run's commit pass moved to the
// backup folder for this entry; nothing for an entry it did not touch.
// Failed steps are passed over. Always 0.
ResultCode RollbackEntry(int folderIndex, EntryKind kind);

// Deletes the entry's staged file and the scratch folders it leaves empty.
// Always 0.
ResultCode CleanUpEntry(int folderIndex, EntryKind kind);
