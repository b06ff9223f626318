// Rules for the names a package gives to files and to the backup folder:
// which names are safe relative paths inside a target folder, which names
// the engine keeps for itself there, and how two names are compared the
// way Windows compares them. Shared by the applier, the builder and tests.
#pragma once

#include <string>
#include <string_view>

// Names the engine makes inside a folder's scratch folder (PATCH<n>.TMP):
// the two intermediate files of a chain, the encoded forms of a
// transformed variant's source and output, the folder that keeps older
// backup copies aside until a run has succeeded, the run's journal, and the
// mark that the folder is one of ours, written first and removed last.
inline constexpr char IntermediateName1[] = "QRVTMP1.TMP";
inline constexpr char IntermediateName2[] = "QRVTMP2.TMP";
inline constexpr char EncodedSourceName[] = "QRVTRN1.TMP";
inline constexpr char EncodedOutputName[] = "QRVTRN2.TMP";
inline constexpr char KeptCopiesFolderName[] = "QRVOLD.TMP";
inline constexpr char JournalName[] = "QRVJRNL.TMP";
inline constexpr char ScratchMarkName[] = "QRVMARK.TMP";

// True when a name from the package is a safe path relative to the target
// folder: not empty, not absolute, no drive, no empty, "." or ".." component
// and no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension).
bool IsSafeRelativeName(const std::string& name);

// The form in which Windows compares a relative name: "/" as "\", trailing
// dots and spaces of each component dropped, single-byte letters and Big5's
// fullwidth Latin, Greek and Cyrillic letters in upper case (other
// double-byte characters as they are), and no trailing separator. Two names
// with equal keys are the same file.
std::string NameKey(std::string_view name);

// True when key (a NameKey) names something inside the folder whose key is
// folderKey, and is not that folder itself.
bool KeyLiesIn(std::string_view key, std::string_view folderKey);

// True for "PATCH<digits>.TMP" in any case: the name of a scratch folder.
bool IsScratchFolderName(std::string_view component);

// True when an entry's name collides with a name the engine uses in the
// target folder: its first component is a scratch folder's name or one of
// the names the engine makes inside a scratch folder (a staged file of that
// name would meet them there), or the name is the backup folder or lies
// inside it.
bool IsReservedEntryName(std::string_view name, std::string_view backupFolderName);

// True when a BackupFolderName collides with the engine's own names: a
// scratch folder, or one of the names the engine makes inside one.
bool IsReservedBackupFolderName(std::string_view backupFolderName);
