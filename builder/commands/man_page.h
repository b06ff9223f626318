// qrvbuild's manual page, made from the same command-line definition as
// --help (commands, options, their texts and the examples in the footers),
// so that the two cannot drift apart. The build writes it with
// `qrvbuild --manpage`.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

// The page in man(7) roff: name, synopsis, description, then each command
// with its usage, options by group and footer (example lines kept as they
// are), then the exit status, the environment and the files.
std::string ManPage(const CLI::App& app, const std::string& version);
