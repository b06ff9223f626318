// The check pass: builds every new file of a folder in its scratch folder,
// from an accepted older version through the chain of source variants, or
// out of the payload for an added file. Nothing installed changes.
#pragma once

#include <cstdint>
#include <string>

#include "base/result_code.h"
#include "package/entry_reader.h"
#include "support/crc32.h"
#include "support/file_ops.h"
#include "engine/apply_run.h"

// The fingerprints a file is known by: the current entry's new version, and
// the older version a variant accepts.
[[nodiscard]] FileFingerprint NewFingerprint(const ApplyRun& run);
[[nodiscard]] FileFingerprint SourceFingerprint(const SourceVariant& variant);

// The check pass's action. Kind 1: Ok (built, already up to date, or an
// optional file skipped), DamagedPackage, ChecksumMismatch,
// RequiredFileFailed, BadEntryPointer, DiskFull, WriteDenied, FileLocked,
// TempSpaceFull. Kind 2: StageAddedFile. Kinds 1-3 also: DamagedPackage
// for a reserved name or a file named twice, BackupBlocked when a file or
// folder stands where the backup copy goes, PathTooLong when one of its
// paths would be too long for the system, NameNotHeld when its name does
// not convert to the system's UTF-16, LinkLeadsOutside when one leads
// outside the folder. Other kinds: Ok. The run's reader stays where it is,
// behind the entry.
[[nodiscard]] ResultCode BuildEntry(ApplyRun& run, int folderIndex, EntryKind kind);

// Records that the current entry's new file is staged, by this run: the
// commit moves it (and only what is recorded so).
void RecordStaged(ApplyRun& run);

// Copies the current added file's content from the payload to its staged
// path: Ok, or why the write failed (DiskFull, WriteDenied, FileLocked).
[[nodiscard]] ResultCode StageAddedFile(ApplyRun& run, int folderIndex);

// Creates the next intermediate file of a chain in scratchFolder; the two
// names alternate across entries and runs, starting with QRVTMP2.TMP, so a
// decode never writes over its own source. NoFile when it cannot be made;
// path takes the name either way.
[[nodiscard]] FileHandle NextIntermediateFile(const std::string& scratchFolder, std::string& path);

// Whether the file at stagedPath is still the current entry's new version:
// a patched file by its size and checksum, an added one by its size and the
// checksum of its content in the payload. The commit and the recovery of an
// interrupted run check this before they move a staged file into place.
[[nodiscard]] bool StagedFileIsIntact(ApplyRun& run, const std::string& stagedPath, EntryKind kind);

// Where folder finally leads, as a key for ResolvesInside; empty where the
// system cannot tell.
[[nodiscard]] std::string ResolvedFolderKey(const std::string& folder);
// Whether path, links and junctions followed, lies inside the folder that
// folderKey stands for: a name below the installed folder may not lead the
// run elsewhere. True where the system cannot tell.
[[nodiscard]] bool ResolvesInside(const std::string& path, const std::string& folderKey);

// Copies count bytes from the reader's position on to file.
[[nodiscard]] bool CopyPayloadToFile(PayloadReader& reader, int32_t count, FileHandle file);
