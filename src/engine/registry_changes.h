// Registry changes: the action of the registry pass, which applies the
// registry blocks of a folder section after every file has been committed.
//
// The block's layout is in package/registry_format.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result_code.h"
#include "package/entry_reader.h"
#include "package/registry_format.h"
#include "engine/apply_run.h"

// Kind 5: reads the block at run.Entry.BodyStart, with a reader of its own
// (the run's stays behind the entry), and applies it. Before each value is
// set, what it held (or that it was not there) goes into folder
// folderIndex's journal, when it has one. Every key it opens is closed when
// it returns. Results: Ok; DamagedPackage (the body cannot be read, data
// longer than 1001 bytes, or commands that do not end exactly at the
// block's end); DiskFull (a value's former state cannot be journaled: it is
// not set); InstallPathMissing (the header's value is missing or empty);
// RegistryDenied (a key cannot be opened for all access, or a value cannot
// be set). Other kinds: Ok at once.
[[nodiscard]] ResultCode ApplyRegistryBlock(ApplyRun& run, int folderIndex, EntryKind kind);

// For the check pass, and before an interrupted run is finished forward:
// walks the current registry block as the registry pass would, setting no
// value, so that a block that does not end where its Length says
// (DamagedPackage), an installed value that is missing
// (InstallPathMissing), or a key that cannot be opened for all access
// (RegistryDenied) stops the run before anything changes; Ok otherwise.
[[nodiscard]] ResultCode CheckRegistryBlock(ApplyRun& run);

// Puts a value back as the journal's record of it says (set, type and
// bytes, as before the block set it, or deleted when it was not there). False when the record
// does not read or the value cannot be written.
bool RestoreFormerValue(std::string_view record);
// Puts back every registry value the run set, from its open journals, the
// last set first, so that a value set twice ends as it was before the
// first: the rollback's last step.
void RestoreJournaledValues(const ApplyRun& run);
