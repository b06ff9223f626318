// The pass machinery of an apply run: the form of a per-entry action, the
// two ways a pass treats a failure, and the three paths of the entry that
// an action handles.
#pragma once

#include <string>

#include "base/result_code.h"
#include "engine/apply_run.h"
#include "package/entry_reader.h"

// Called once per entry record (kinds 1, 2, 3 and 5) after ReadEntryRecord
// has filled run.Entry; returns 0 at once for the kinds it does not handle.
using EntryAction = ResultCode (*)(ApplyRun& run, int folderIndex, EntryKind kind);

enum class PassMode {
    StopAtFirstError,    // the first failure ends the pass; the abort flag is honoured
    ContinueAfterError,  // a failure ends only its folder; the first one is returned
};

// One pass over every resolved folder. Reads each folder's BackupFolderName
// and makes its TargetFolder the current one. Results: the action's code,
// 1 (BackupFolderName unreadable or unsafe), 11, 13 (abort), 37.
[[nodiscard]] ResultCode ForEachFolder(ApplyRun& run, EntryAction action, PassMode mode);
// Walks one folder's section from just behind its BackupFolderName, making
// the folder's scratch folder first if it has none yet.
[[nodiscard]] ResultCode ForEachEntry(ApplyRun& run, int folderIndex, EntryAction action);

// Paths formed by plain concatenation; the folder parts may end in a
// backslash of their own, which the system takes as one.
inline std::string TargetPathOf(const ApplyRun& run, const std::string& name)
{
    return run.CurrentFolder + "\\" + name;
}

inline std::string StagedPathOf(const ApplyRun& run, int folderIndex, const std::string& name)
{
    return run.Folders[folderIndex].ScratchFolder + "\\" + name;
}

inline std::string BackupPathOf(const ApplyRun& run, const std::string& name)
{
    return run.CurrentFolder + "\\" + run.BackupFolderName + "\\" + name;
}
