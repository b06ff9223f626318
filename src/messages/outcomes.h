// What a run came to, as deployment tools read it: the process's exit code
// for a result code, and the outcome line the log file closes with.
// Platform-neutral.
#pragma once

#include <string_view>

#include "base/result_code.h"

// The exit codes, msiexec's where one has the meaning.
enum class ExitCode : int {
    Done = 0,               // the folder is exactly the new version (or already was)
    Usage = 1,
    Damaged = 255,          // the package is damaged, or the window cannot be made
    UserStopped = 1602,     // the folder is the old version
    Failed = 1603,          // the folder is the old version
    NotInstalled = 1605,    // the folder holds no version this package accepts
    Busy = 1618,            // another run, or a restart that has to come first
    RestartStarted = 1641,
    RestartNeeded = 3010,
};

// The exit code of a run that ended with outcome: FileInUse stands for a
// restart started, RestartNotDone for moves left to the next start without
// one.
[[nodiscard]] ExitCode ExitCodeOf(ResultCode outcome);
// The outcome line for an exit code (Big5), in the words of a check-only
// run where checkOnly is set.
[[nodiscard]] std::string_view OutcomeText(ExitCode code, bool checkOnly);
