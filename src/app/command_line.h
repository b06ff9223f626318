// The command line: at most one argument, the folder (or a file in it) to
// upgrade; "-h" or a second argument asks for the usage box.
#pragma once

#include <string>
#include <string_view>

enum class CommandLineVerdict { Accepted, ShowUsage };

// Splits the whole command line (the program's own path first). On
// acceptance targetText holds the argument, or "." when there is none.
// Double quotes switch quoting and are dropped; blanks separate tokens
// outside quotes; a tab is an ordinary byte.
[[nodiscard]] CommandLineVerdict SplitCommandLine(std::string_view commandLine, std::string& targetText);
