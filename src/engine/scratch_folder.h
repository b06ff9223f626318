// The scratch folder of a run: a "PATCH<n>.TMP" folder in each target
// folder, where the check pass stages the new files and the journal is
// kept; and the ones that earlier runs left behind. A folder of that name is
// ours only when it holds our mark (QRVMARK.TMP, written first and removed
// last) or a journal, or nothing at all: any other is the user's and is
// never touched.
#pragma once

#include <string>
#include <vector>

#include "base/result_code.h"
#include "engine/apply_run.h"

// Makes the first "PATCH<n>.TMP" under targetFolder that is not there yet
// and marks it as ours; the target folder itself, and what holds it, is
// never made. scratchFolder takes the candidate's path whatever the result:
// Ok, or ScratchFolderDenied when it cannot be made or marked.
[[nodiscard]] ResultCode CreateScratchFolder(const std::string& targetFolder, std::string& scratchFolder);
// Makes folder i's scratch folder when it has none yet, or makes it again
// (at the same path) where an earlier run of this process removed it: Ok,
// or ScratchFolderDenied.
[[nodiscard]] ResultCode EnsureScratchFolder(ApplyRun& run, int folderIndex);
// The scratch folders that earlier runs left in folder i: every
// PATCH<n>.TMP of ours but the run's own. One that is a link is not ours.
[[nodiscard]] std::vector<std::string> EarlierScratchFolders(const ApplyRun& run, int folderIndex);
// Deletes a scratch folder with everything in it; the file last (empty:
// none) goes after everything else but the mark, and the mark goes last,
// so that a removal that is interrupted leaves a folder that is still
// ours. A link or junction is never entered: what it leads to is not ours.
void RemoveScratchFolder(const std::string& folder, const std::string& last);
// At the end of a run that did not leave files to the next start: each of
// its scratch folders goes whole after a run that succeeded (a delete that
// failed on the way is tried again: nothing of the run stays), and after
// any other once nothing but the mark is left in it.
void RemoveRunScratchFolders(const ApplyRun& run, bool succeeded);
