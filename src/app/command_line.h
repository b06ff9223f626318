// The command line: at most one folder (or a file in it) to upgrade, and the
// switches of unattended deployment; "-h", "/?", a second folder or an
// unknown switch ask for the usage text.
#pragma once

#include <string>
#include <string_view>

#include "base/session.h"

enum class CommandLineVerdict { Accepted, ShowUsage };

struct CommandLineOptions {
    std::string TargetText = ".";
    bool Silent = false;     // /S, /quiet: no window, no box
    bool CheckOnly = false;  // /check: the check pass alone, nothing changes
    RestartPolicy Restart = RestartPolicy::Ask;
    std::string LogPath;  // /log=FILE or /log FILE; empty: no log file
};

// Splits the whole command line (the program's own path first). Double
// quotes switch quoting and are dropped; blanks separate tokens outside
// quotes; a tab is an ordinary byte. A token of a slash and a letter (or
// "/?") is a switch, named without regard to case; "/D=" takes the rest of
// the line as the folder, blanks included. options holds what was read so
// far even when the verdict is ShowUsage, so that a silent run's usage
// error still finds its log.
[[nodiscard]] CommandLineVerdict SplitCommandLine(std::string_view commandLine, CommandLineOptions& options);
