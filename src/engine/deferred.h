// Deferred replacement: when a file is in use, the moves that the commit
// pass did not get to are left to the system to carry out at its next start;
// what follows (the restart offer) is the caller's.
#pragma once

#include <string>

#include "base/result_code.h"
#include "package/entry_reader.h"
#include "engine/apply_run.h"

// Schedules, for kinds 1 and 2 with a staged file, the move of the installed
// file (when there is one) into the backup folder and then the move of the
// staged file onto its name; for kind 3, the move of the installed file into
// the backup folder. Makes the backup folders now and moves an older backup
// copy into the scratch folder's kept copies, so that the move into the
// backup folder finds its name free and the copy is kept until the restart.
// Always Ok: a move that cannot be scheduled is passed over.
ResultCode DeferEntry(ApplyRun& run, int folderIndex, EntryKind kind);
// After every entry is deferred: for kind 3 whose file is still there (its
// move is scheduled), the removal at the next start of each folder above
// it, below the target folder, the deepest first. The system removes only
// those that the moves have left empty. Always Ok.
ResultCode PruneAtRestartEntry(ApplyRun& run, int folderIndex, EntryKind kind);
// Schedules the removal of everything in a scratch folder and of the folder
// itself, after the moves scheduled before: the staged files have gone by
// then, and the kept older backup copies are no longer needed.
void ScheduleScratchRemoval(ApplyRun& run, const std::string& scratchFolder);
// Records a file, or an empty folder, for deletion at the next start. Only
// the NT family can: on 95/98/Me a later run removes what is left.
void ScheduleDelete(ApplyRun& run, const std::string& path);

// Gathers a move for the next system start, through delayed moves on the
// NT family and through "WININIT.INI" on 95/98/Me; WriteScheduledMoves
// writes what was gathered. Always Ok.
ResultCode ScheduleRename(ApplyRun& run, const std::string& source, const std::string& destination);

// The two forms of ScheduleRename, whatever the system. The delayed move
// goes with full paths, with no replace-existing flag: at the next start a
// move onto a name that exists is refused, so an old file is never
// overwritten.
void ScheduleDelayedMove(ApplyRun& run, const std::string& source, const std::string& destination);
// Gathers "destination=source" for the "rename" section of WININIT.INI,
// both absolute (relative ones behind the current folder), the source in
// its short form. Nothing is gathered when either cannot be formed, such as
// for a source that does not exist.
void ScheduleWininitRename(ApplyRun& run, const std::string& source, const std::string& destination);

// Writes every gathered move: the delayed moves in one write of the
// system's list, behind those already there; WININIT.INI's lines in one
// write of its section. False when a write failed (nothing of it is
// scheduled). Either way the gathered moves are then forgotten.
[[nodiscard]] bool WriteScheduledMoves(ApplyRun& run);
// Forgets the gathered moves without writing them.
void DiscardScheduledMoves(ApplyRun& run);
// After WriteScheduledMoves failed: an older backup copy that DeferEntry put
// aside goes back to the backup folder, where its name is free. Always Ok.
ResultCode UndeferEntry(ApplyRun& run, int folderIndex, EntryKind kind);

// A run whose commit met a file in use, its registry values set: the
// entries committed so far stay committed, and the moves of the others are
// scheduled, with the removal of the folders they empty and of the scratch
// folders behind them. The staged files are their sources: no clean-up.
// The journal ends once the moves are written, so that a kill before then
// is finished by the next start. Ok, or RegistryDenied when the moves could
// not be written (nothing is then scheduled; the caller rolls back).
[[nodiscard]] ResultCode LeaveTheRestToTheNextStart(ApplyRun& run);

// Whether a move left for the next system start has its source or its
// destination in folder: the delayed moves of the NT family and the
// "rename" section of WININIT.INI are both read. A run on such a folder
// would see files that are about to change under it.
[[nodiscard]] bool MovesPendingIn(const std::string& folder);
