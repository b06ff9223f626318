// The run's journal: a small file in each folder's scratch folder that says
// how far the run got, written and flushed before each step that changes the
// installed folder. A run that is killed leaves it behind, and the next run
// of the package finishes that run's work before anything else: forward when
// its check pass had completed (every staged file is then whole and
// verified), back when it had not (nothing installed had changed yet) or
// when it was rolling back (its commit's moves are undone).
//
// The file, Big5 text, one item a line:
//   QRVJOURNAL            the run has begun; its check pass is under way
//   PACKAGE header length the package it belongs to
//   COMMIT                the check pass succeeded; files are about to move
//   MOVE, from, to        a move about to happen (three lines)
//   DELETE, path          a delete about to happen (two lines)
//   PRUNE, folder         an emptied folder about to be removed (two lines)
//   VALUE, former value   a registry value about to be set, and what it held
//                         before, in hex (two lines)
//   ROLLBACK              a later step failed; the commit is being undone
//   ROLLED BACK           the commit is undone; clean-up follows
#pragma once

#include <string>
#include <string_view>

#include "base/result_code.h"
#include "engine/apply_run.h"

// Makes the scratch folder of every resolved folder that has none yet and
// begins its journal there. Results: 0, 11 when a scratch folder or a
// journal cannot be made, 38 when a journal cannot be written.
[[nodiscard]] ResultCode BeginJournals(ApplyRun& run);
// Records in every open journal that the check pass has succeeded: 0, or 38
// when a journal did not take it (the run must then not commit). Then, that
// the rollback begins, and that it has ended.
[[nodiscard]] ResultCode MarkJournalsCommitted(const ApplyRun& run);
void MarkJournalsRollingBack(const ApplyRun& run);
void MarkJournalsRolledBack(const ApplyRun& run);
// Deletes every open journal; a scratch folder that the run staged files in
// goes too once empty.
void EndJournals(ApplyRun& run);

// Steps of the folder's run, recorded before they are taken; nothing when
// the folder has no open journal.
void JournalMove(const ApplyRun& run, int folderIndex, const std::string& from, const std::string& to);
void JournalDelete(const ApplyRun& run, int folderIndex, const std::string& path);
void JournalPrune(const ApplyRun& run, int folderIndex, const std::string& folder);
// Records what a registry value held before it is set; true when the
// journal took it or the folder has none.
[[nodiscard]] bool JournalValue(const ApplyRun& run, int folderIndex, const std::string& formerValue);
// Puts back every registry value the run set, from the open journals, the
// last set first: the rollback's last step.
void RestoreJournaledValues(const ApplyRun& run);

// What the recovery of interrupted runs came to, least to most pressing.
enum class Recovery {
    None,      // nothing was interrupted
    Finished,  // a run was finished forward: the upgrade is complete
    Undone,    // a run was undone: this one starts from the old version
    Deferred,  // a run was finished but for files in use, left to the next start
    Blocked,   // a step failed; the journal stays for a later run
};

// Finishes the runs of this package in earlier processes that were ended
// before they ended their journals, in every resolved folder, and removes
// their scratch folders; prints message 42 (finished forward: files and
// registry blocks as a whole run leaves them), 43 (undone: its check pass
// had not ended, nothing installed had changed) or 44 (its rollback was
// finished) for each. A file in use when a run is finished forward is left
// to the next start as a run defers it (Deferred: the caller offers the
// restart). When one cannot be finished, blockedBy takes the code of the
// first step that failed (7, or the registry block's code).
[[nodiscard]] Recovery RecoverInterruptedRuns(ApplyRun& run, ResultCode& blockedBy);
// Whether a run of this package that RecoverInterruptedRuns would finish
// waits in a resolved folder; nothing is changed.
[[nodiscard]] bool InterruptedRunWaits(ApplyRun& run);
