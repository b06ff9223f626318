// Target folder resolution: turns the package's folder records into the
// folder table (TargetFolder and SectionStart of every folder) at the start
// of every apply run, and names the folder the window's field shows.
#pragma once

#include <string>

#include "base/result_code.h"
#include "engine/apply_run.h"

// Reads the folder records at run.FolderRecordsStart. On success writes
// run.Folders (TargetFolder, SectionStart; a ScratchFolder is forgotten
// when its folder now resolves elsewhere), run.LastFolderIndex and
// run.CurrentFolder, and folderToShow (the first folder taken from the
// user's text, or else the first folder). Results: Ok; DamagedPackage (a
// record cannot be read, an unknown kind, more than MaxFolders folders);
// BadEntryPointer (the section of a folder before the last cannot be
// walked); InstallPathMissing (the registry value naming the folder is
// missing, empty or unusable, or the system cannot name its folder). On
// failure nothing is written.
[[nodiscard]] ResultCode ResolveTargetFolders(ApplyRun& run, std::string& folderToShow);

// The folder of an existing file (up to and including its last backslash,
// or "." without one); any other path unchanged. Only the backslash
// separates, and never as the trail byte of a double-byte character.
std::string FolderOfPath(const std::string& path);
