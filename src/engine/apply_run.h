// One apply run, as a value: the package's payload it reads, the folders it
// resolved, where its passes stand, what it staged, moved and scheduled.
// ExecuteApplyRun makes one; every pass action takes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result_code.h"
#include "package/entry_format.h"
#include "package/folder_format.h"
#include "package/loader.h"

struct FolderSlot {
    std::string TargetFolder;
    int32_t SectionStart = 0;
    std::string ScratchFolder;  // empty until the first pass makes it
    std::string JournalPath;    // the journal of the run under way; empty when none
};

struct ApplyRun {
    ApplyRun() = default;
    ApplyRun(const LoadedPackage& package, std::string targetText)
        : Header(package.Header), Reader(package.Reader()), FolderRecordsStart(package.FolderRecordsStart),
          TargetText(std::move(targetText))
    {
    }

    // The package
    PackageHeader Header;
    PayloadReader Reader;
    int32_t FolderRecordsStart = 0;
    // What the user named the folder with (the command line, the window's
    // field): a folder, or a file in it.
    std::string TargetText;

    // Folder resolution and passes
    std::array<FolderSlot, MaxFolders> Folders;
    int LastFolderIndex = 0;
    std::string CurrentFolder;  // %s
    std::string BackupFolderName;
    // The entry record last read (its name is the %m of messages).
    CurrentEntry Entry;
    // Entries handed to the action so far in the pass being walked: the
    // same entry has the same ordinal in every pass of a run.
    int32_t EntryOrdinal = 0;

    // Check pass
    // What the check pass staged, one byte per entry that it handled,
    // indexed by EntryOrdinal (1: a file at its staged path). The commit
    // moves only these, and misses none of them.
    std::vector<uint8_t> StagedByRun;
    // NameKey of the full long path of every file entry seen by the check
    // pass so far, so that a file named twice in the package is refused.
    std::vector<std::string> SeenNames;

    // Commit
    int BackupCount = 0;
    // Why the last journaled step was not taken, when its journal line
    // failed (the write's failure code); Ok otherwise.
    ResultCode JournalFailure = ResultCode::Ok;
    // What the commit pass moved, one record per entry that it handled,
    // indexed by EntryOrdinal (CommitMove bits). The rollback undoes only
    // these, so it never brings back a backup copy from an earlier run.
    std::vector<uint8_t> CommitMoves;
    // Moves for the next start gathered by a run that defers files, written
    // all at once: a kill never leaves half of them scheduled. On the NT
    // family source and destination as the system keeps them (an empty
    // destination deletes); on 95/98/Me WININIT.INI's destination and source.
    std::vector<std::pair<std::string, std::string>> DelayedMoves;
    std::vector<std::pair<std::string, std::string>> WininitRenames;
    // Names of the entries whose files wait for the next start, for the
    // message that says so.
    std::vector<std::string> WaitingNames;

    // A run made to finish or undo an interrupted one (see recovery.h):
    // the moves that the interrupted commit journaled, in order; empty for
    // a run of its own.
    std::vector<std::pair<std::string, std::string>> JournaledMoves;
};

// Shows the folder that resolution names, once the folders are resolved.
using ShowFolder = void (*)(const std::string& folder);

// Applies package to the folder that targetText names (with
// Session.CheckOnly, the check pass alone: nothing installed changes). Ok
// when the package was applied (or would apply); the failure's code
// otherwise, printed with a line on what it leaves: FolderMissing a folder
// that does not exist, NotThisProgram one that holds none of the package's
// files, VersionNotAccepted one that holds one in a version no variant
// accepts (named), RecoveryUnfinished an interrupted run that still waits,
// InterruptedRunWaiting one that a check-only run will not finish,
// FolderBeingUpgraded another run under way in the folder (nothing was
// looked at), OtherUpgradeUnfinished another package's interrupted run that
// will still move files there, RestartFirst moves left for the next start.
// FileInUse when moves were left for the next start: the caller says so
// and offers the restart.
[[nodiscard]] ResultCode ExecuteApplyRun(const LoadedPackage& package, const std::string& targetText,
                                         ShowFolder showFolder = nullptr);
// The same with a run that the caller made from the package, and may look
// into afterwards.
[[nodiscard]] ResultCode ExecuteApplyRun(ApplyRun& run, ShowFolder showFolder = nullptr);
