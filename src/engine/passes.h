// The pass machinery of an apply run: the form of a per-entry action, the
// two ways a pass treats a failure, the one walk of a folder section, and
// the paths of the entry that an action handles.
#pragma once

#include <string>

#include "base/result_code.h"
#include "engine/apply_run.h"
#include "package/entry_names.h"
#include "package/entry_reader.h"

// Called once per entry record (kinds 1, 2, 3 and 5) after ReadEntryRecord
// has filled run.Entry; returns Ok at once for the kinds it does not handle.
using EntryAction = ResultCode (*)(ApplyRun& run, int folderIndex, EntryKind kind);

enum class PassMode {
    StopAtFirstError,    // the first failure ends the pass; the abort flag is honoured
    ContinueAfterError,  // a failure ends only its folder; the first one is returned
};

// One pass over every resolved folder: OpenSection, then ForEachEntry.
// Results: the action's code, DamagedPackage, ScratchFolderDenied,
// UserAbort, BadEntryPointer.
[[nodiscard]] ResultCode ForEachFolder(ApplyRun& run, EntryAction action, PassMode mode);
// Puts the run's reader at folder i's section, reads and checks its
// BackupFolderName, makes its TargetFolder the current one and its scratch
// folder if it has none yet. Ok, DamagedPackage (the name is unreadable or
// unsafe) or ScratchFolderDenied.
[[nodiscard]] ResultCode OpenSection(ApplyRun& run, int folderIndex);
// Hands every entry record from the reader's position to the end of the
// section to action, until one fails. Results: the action's code,
// DamagedPackage (a record refused for a name that escapes the folder),
// BadEntryPointer (one that does not read).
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

// Where the older backup copy of a name waits during a run: a folder of the
// scratch folder whose name no entry may have.
inline std::string KeptCopyPathOf(const ApplyRun& run, int folderIndex, const std::string& name)
{
    return run.Folders[folderIndex].ScratchFolder + "\\" + KeptCopiesFolderName + "\\" + name;
}
