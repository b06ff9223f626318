// The run's journal: a small file in each folder's scratch folder that says
// how far the run got, written and flushed before each step that changes the
// installed folder. A run that is killed leaves it behind, for the next run
// of the package to finish (see recovery.h). This file writes and reads it.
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
#include <utility>
#include <vector>

#include "base/result_code.h"
#include "engine/apply_run.h"

// Makes the scratch folder of every resolved folder that has none yet and
// begins its journal there. Results: Ok; ScratchFolderDenied when a scratch
// folder or a journal cannot be made; DiskFull, WriteDenied or FileLocked
// when a journal cannot be written.
[[nodiscard]] ResultCode BeginJournals(ApplyRun& run);
// Records in every open journal that the check pass has succeeded: Ok, or
// DiskFull when a journal did not take it (the run must then not commit).
// Then, that the rollback begins, and that it has ended.
[[nodiscard]] ResultCode MarkJournalsCommitted(const ApplyRun& run);
void MarkJournalsRollingBack(const ApplyRun& run);
void MarkJournalsRolledBack(const ApplyRun& run);
// Deletes every open journal; a scratch folder that the run staged files in
// goes too once empty.
void EndJournals(ApplyRun& run);

// Steps of the folder's run, recorded before they are taken; true when the
// journal took the line or the folder has none. A step whose line did not
// reach the disk must not be taken: a run killed after it would be
// finished without it.
[[nodiscard]] bool JournalMove(const ApplyRun& run, int folderIndex, const std::string& from, const std::string& to);
[[nodiscard]] bool JournalDelete(const ApplyRun& run, int folderIndex, const std::string& path);
[[nodiscard]] bool JournalPrune(const ApplyRun& run, int folderIndex, const std::string& folder);
// Records what a registry value held before it is set; true when the
// journal took it or the folder has none.
[[nodiscard]] bool JournalValue(const ApplyRun& run, int folderIndex, const std::string& formerValue);

// What a journal says: how far its run got, the moves of its commit pass
// (those before any rollback), in order, and what each registry value set
// held before, in the order set.
struct JournalRead {
    bool Committed = false;
    bool RollingBack = false;
    bool RolledBack = false;
    std::vector<std::pair<std::string, std::string>> JournaledMoves;
    std::vector<std::string> FormerValues;
};

// The journal's path in a scratch folder.
[[nodiscard]] std::string JournalPathIn(const std::string& scratchFolder);
// The journal's text; false when it is there but cannot be read (another
// program holds it), which is not the same as an empty journal.
[[nodiscard]] bool ReadJournalText(const std::string& path, std::string& text);
// Items are whole lines; a line that a kill cut short is no item.
[[nodiscard]] JournalRead ParseJournal(std::string_view text);
// Whether a journal's text is of a run of this package; one cut short
// before its head was whole may be, and counts as one.
[[nodiscard]] bool IsThisPackagesJournal(const ApplyRun& run, const std::string& text);
