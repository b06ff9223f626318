// Result codes of every step. A non-zero code is also the number of the
// catalogue message that describes it, so codes and notes share one table.
#pragma once

enum class ResultCode : int {
    Ok = 0,
    DamagedPackage = 1,
    FileInUse = 7,
    BackupInUse = 8,
    RestartQuestion = 9,
    RestartNotDone = 10,
    ScratchFolderDenied = 11,
    ChecksumMismatch = 12,
    UserAbort = 13,
    NotAPackage = 14,
    CannotOpenPackage = 15,
    UnreadablePackage = 16,
    PreparingFile = 20,      // progress note, opens a file's log line
    AppliedOk = 24,
    Usage = 28,
    CheckingPackage = 30,
    SourceMismatch = 31,
    OptionalFileWarning = 32,
    RequiredFileFailed = 33,
    AlreadyUpdated = 34,
    FileDone = 36,
    BadEntryPointer = 37,
    DiskFull = 38,
    TempSpaceFull = 39,
    InstallPathMissing = 40,
    RegistryDenied = 41,
    RecoveredForward = 42,   // progress note: an interrupted run was finished
    RecoveredBack = 43,      // progress note: an interrupted run was undone
    RecoveredRollback = 44,  // progress note: an interrupted rollback was finished
    RecoveredFromDamage = 45,  // progress note: an interrupted run was undone, a staged file being damaged
    BackupBlocked = 46,
    PathTooLong = 47,
    LinkLeadsOutside = 48,
    RestartFirst = 49,
    FolderMissing = 50,
    NotThisProgram = 51,       // the folder holds none of the package's files
    VersionNotAccepted = 52,   // it holds them, one in a version no variant accepts
    NothingChanged = 53,       // progress note after a failed run
    RecoveryUnfinished = 54,   // progress note: an interrupted run still waits
    CompletesAtNextStart = 55, // progress note, followed by the waiting names
    CheckPassed = 56,          // progress note of a check-only run
    WriteDenied = 57,
    FileLocked = 58,
    UsageSwitches = 59,        // the usage text's switches and exit codes
    InterruptedRunWaiting = 60,
    JournalUnreadable = 61,      // an interrupted run's journal is there but cannot be read
    StaleJournalDropped = 62,    // progress note: an interrupted run's folder has changed since; its journal went
    OtherUpgradeUnfinished = 63, // another package's interrupted run would still move files in the folder
    FolderBeingUpgraded = 64,    // another run holds the folder
    NameNotHeld = 65,            // a name of the package that the system's file names cannot hold
};

constexpr int MessageNumber(ResultCode code) { return static_cast<int>(code); }

// Every code that has a catalogue text: all but Ok. A new code goes here
// too; the catalogue refuses to compile without its text.
inline constexpr ResultCode MessageCodes[] = {
    ResultCode::DamagedPackage,    ResultCode::FileInUse,         ResultCode::BackupInUse,
    ResultCode::RestartQuestion,   ResultCode::RestartNotDone,    ResultCode::ScratchFolderDenied,
    ResultCode::ChecksumMismatch,  ResultCode::UserAbort,         ResultCode::NotAPackage,
    ResultCode::CannotOpenPackage, ResultCode::UnreadablePackage, ResultCode::PreparingFile,
    ResultCode::AppliedOk,         ResultCode::Usage,             ResultCode::CheckingPackage,
    ResultCode::SourceMismatch,    ResultCode::OptionalFileWarning, ResultCode::RequiredFileFailed,
    ResultCode::AlreadyUpdated,    ResultCode::FileDone,          ResultCode::BadEntryPointer,
    ResultCode::DiskFull,          ResultCode::TempSpaceFull,     ResultCode::InstallPathMissing,
    ResultCode::RegistryDenied,    ResultCode::RecoveredForward,  ResultCode::RecoveredBack,
    ResultCode::RecoveredRollback, ResultCode::RecoveredFromDamage, ResultCode::BackupBlocked,
    ResultCode::PathTooLong,       ResultCode::LinkLeadsOutside,  ResultCode::RestartFirst,
    ResultCode::FolderMissing,     ResultCode::NotThisProgram,    ResultCode::VersionNotAccepted,
    ResultCode::NothingChanged,    ResultCode::RecoveryUnfinished, ResultCode::CompletesAtNextStart,
    ResultCode::CheckPassed,       ResultCode::WriteDenied,       ResultCode::FileLocked,
    ResultCode::UsageSwitches,     ResultCode::InterruptedRunWaiting, ResultCode::JournalUnreadable,
    ResultCode::StaleJournalDropped, ResultCode::OtherUpgradeUnfinished, ResultCode::FolderBeingUpgraded,
    ResultCode::NameNotHeld,
};
