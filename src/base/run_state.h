// The process-wide state that the parts of the applier share. One instance,
// `State`, lives for the whole process; each field names the part that
// writes it. Platform-neutral: file handles are opaque (support/file_ops.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "package/container_format.h"
#include "package/entry_format.h"
#include "support/file_ops.h"

inline constexpr int MaxFolders = 20;  // folder table size

struct FolderSlot {
    std::string TargetFolder;
    int32_t SectionStart = 0;
    std::string ScratchFolder;  // empty until the first pass makes it
    std::string JournalPath;    // the journal of the run under way; empty when none
};

struct RunState {
    // Start-up
    std::string PackagePath;  // %p: the program's own file
    std::string TargetText = ".";
    // The main window's HWND, kept opaque here; null natively and while
    // there is no window. Boxes of every part are owned by it.
    void* MainWindow = nullptr;

    // Package loader
    PackageHeader Header;
    FileHandle PayloadFile = NoFile;
    int32_t FolderRecordsStart = 0;
    std::string Description;  // text block 2, zero bytes as 0x01; shown by the window

    // Folder resolution and passes
    std::array<FolderSlot, MaxFolders> Folders;
    int LastFolderIndex = 0;
    std::string CurrentFolder;  // %s
    std::string BackupFolderName;
    bool AbortFlag = false;

    // Entry reader
    CurrentEntry Entry;

    // Check pass
    // What the check pass of the last run staged, one byte per entry that it
    // handled, indexed by EntryOrdinal (1: a file at its staged path). The
    // commit moves only these, and misses none of them.
    std::vector<uint8_t> StagedByRun;
    // NameKey of the full long path of every file entry seen by the check
    // pass so far, so that a file named twice in the package is refused.
    std::vector<std::string> SeenNames;

    // Commit
    int BackupCount = 0;
    // What the commit pass of the last run moved, one record per entry that
    // it handled, indexed by EntryOrdinal (CommitMove bits). The rollback
    // undoes only these, so it never brings back a backup copy from an
    // earlier run. One byte per entry of the package at most.
    std::vector<uint8_t> CommitMoves;
    // Moves for the next start gathered by a run that defers files, written
    // all at once: a kill never leaves half of them scheduled. On the NT
    // family source and destination as the system keeps them (an empty
    // destination deletes); on 95/98/Me WININIT.INI's destination and source.
    std::vector<std::pair<std::string, std::string>> DelayedMoves;
    std::vector<std::pair<std::string, std::string>> WininitRenames;
    // Entries handed to the action so far in the pass being walked: the
    // same entry has the same ordinal in every pass of a run.
    int32_t EntryOrdinal = 0;

    // Window
    bool BusyFlag = false;
    // Set after a run ended with moves scheduled for the next start; further
    // runs in this process would disturb the staged files those moves need.
    bool RestartPending = false;
};

extern RunState State;
