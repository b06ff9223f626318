// The log file of /log=FILE: every line the output log shows, appended as
// the user reads it (UTF-8 with a byte-order mark, CRLF), each run headed by
// when, what and where, and closed by its outcome and exit code.
#pragma once

#include <string>
#include <string_view>

#include "messages/outcomes.h"

// Opens path for appending (made when missing, with the byte-order mark
// first); false when it cannot be written. Folders are never made for it.
[[nodiscard]] bool OpenLogFile(const std::string& path);
// Appends one line of Big5 text; nothing when no log file is open.
void LogFileLine(std::string_view text);

struct LogHeading {
    std::string PackagePath;
    std::string Description;  // the package's description; its first line is written
    std::string TargetFolder;
    std::string Mode;         // how the run was started, in words
};
void LogRunStart(const LogHeading& heading);
void LogRunEnd(ExitCode code, bool checkOnly);
