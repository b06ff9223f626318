// Commit, rollback and clean-up: the actions that put the staged files in
// place (keeping the replaced ones in the folder's backup sub-folder), undo
// that after a later failure, and remove what the check pass left behind.
#pragma once

#include <cstdint>
#include <string>

#include "base/result_code.h"
#include "package/entry_reader.h"
#include "engine/apply_run.h"

// Bits of a run.CommitMoves record: what the commit pass moved for one entry.
inline constexpr uint8_t MovedToBackup = 0x01;   // the installed file went to the backup folder
inline constexpr uint8_t MovedIntoPlace = 0x02;  // the staged file took the installed name
inline constexpr uint8_t KeptOlderCopy = 0x04;   // an older backup copy went aside into the scratch folder

// Kinds 1 and 2: the installed file to the backup folder, the staged file
// into place, the entry's file time. Kind 3: the installed file to the
// backup folder. Records what it moved. Results: Ok, FileInUse,
// BackupInUse, BadEntryPointer; ChecksumMismatch when a staged file is no
// longer the new version; why a journal line failed, when one did.
[[nodiscard]] ResultCode CommitEntry(ApplyRun& run, int folderIndex, EntryKind kind);

// Keeps the file at targetPath as the one backup copy of its name; an older
// copy at backupPath goes to keptPath until the run has succeeded. moves
// takes the CommitMoves bits of what was moved (on a failure, the older
// copy when it could not be put back). Results: Ok (also when there is no
// file), BackupInUse (an older copy cannot be moved aside), FileInUse (the
// file cannot be moved; the older copy is back in its place), or why a
// journal line failed (DiskFull, WriteDenied, FileLocked): a move whose
// line the journal did not take is not made.
[[nodiscard]] ResultCode MoveToBackup(ApplyRun& run, int folderIndex, const std::string& targetPath,
                                      const std::string& backupPath, const std::string& keptPath, uint8_t& moves);

// For a run made to finish or undo an interrupted one: takes the entry over
// as that run's commit left it. A staged file counts as staged by this run,
// and the entry's moves that the interrupted commit journaled
// (run.JournaledMoves) as this run's: CommitEntry then goes on behind them,
// and RollbackEntry undoes them (a move that was journaled but not taken
// fails harmlessly, since a move never replaces a file). Always Ok.
ResultCode AdoptInterruptedEntry(ApplyRun& run, int folderIndex, EntryKind kind);

// Whether the interrupted commit that run was made to finish journaled the
// move from from to to (run.JournaledMoves).
[[nodiscard]] bool WasJournaled(const ApplyRun& run, const std::string& from, const std::string& to);

// MovePath and DeleteForced, each recorded in the folder's journal first;
// false without acting when the journal did not take the line (then
// run.JournalFailure says why).
[[nodiscard]] bool JournaledMove(ApplyRun& run, int folderIndex, const std::string& from, const std::string& to);
[[nodiscard]] bool JournaledDelete(ApplyRun& run, int folderIndex, const std::string& path);


// Moves back the installed file that this run's commit pass moved to the
// backup folder for this entry; nothing for an entry it did not touch.
// Failed steps are passed over. Always Ok.
ResultCode RollbackEntry(ApplyRun& run, int folderIndex, EntryKind kind);

// After a commit that stands (the run succeeded, or stopped at a file in
// use after this entry): deletes the older backup copy kept aside for the
// entry, and removes the folders of the target that retiring the entry's
// file left empty. Always Ok.
ResultCode FinishCommittedEntry(ApplyRun& run, int folderIndex, EntryKind kind);

// Deletes the entry's staged file and the scratch folders it leaves empty.
// Always Ok.
ResultCode CleanUpEntry(ApplyRun& run, int folderIndex, EntryKind kind);
