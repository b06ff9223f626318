// The scratch folder of a run: a "PATCH<n>.TMP" folder in each target
// folder, where the check pass stages the new files and the journal is
// kept; and the ones that earlier runs left behind.
#pragma once

#include <string>
#include <vector>

#include "base/result_code.h"
#include "engine/apply_run.h"

// Makes the first "PATCH<n>.TMP" under targetFolder that is not a folder
// yet; the target folder itself, and what holds it, is never made.
// scratchFolder takes the candidate's path whatever the result: Ok, or
// ScratchFolderDenied when it cannot be made.
[[nodiscard]] ResultCode CreateScratchFolder(const std::string& targetFolder, std::string& scratchFolder);
// Makes folder i's scratch folder when it has none yet: Ok, or
// ScratchFolderDenied.
[[nodiscard]] ResultCode EnsureScratchFolder(ApplyRun& run, int folderIndex);
// The scratch folders that earlier runs left in folder i: every
// PATCH<n>.TMP but the run's own. One that is a link is not one of ours.
[[nodiscard]] std::vector<std::string> EarlierScratchFolders(const ApplyRun& run, int folderIndex);
// Deletes a folder with everything in it but the file keep (empty: none).
// A link or junction is never entered: what it leads to is not ours.
void RemoveTreeExcept(const std::string& folder, const std::string& keep);
