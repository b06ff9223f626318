// What a command of qrvbuild prints besides its result: errors, warnings and
// notes on standard error (with -q nothing but errors), and with --json one
// object on standard output that says what was made or checked, with the
// warnings and notes, and on a failure the error. --json changes no exit code.
#pragma once

#include <string>
#include <vector>

#include "builder/names/json_text.h"

struct CommandOutput {
    std::string Command;  // "make", "inspect", "verify" or "sign"
    bool Quiet = false;   // -q
    bool Json = false;    // --json
    int ExitCode = 0;
    std::string Error;  // the failure's message; "" while none
    std::vector<std::string> Warnings;
    std::vector<std::string> Notes;
    JsonMembers Fields;  // what was made or checked, for the object
};

inline constexpr const char* Program = "qrvbuild";
inline constexpr int FailureExit = 1;  // the command failed
inline constexpr int UsageExit = 2;    // the command line is wrong

void Warn(CommandOutput& output, const std::string& warning);
void Note(CommandOutput& output, const std::string& note);
// A line for people on standard error: the summary of make and sign.
void Tell(const CommandOutput& output, const std::string& line);
// Prints the error (and hint, a line of its own, for usage errors) and
// records it; returns exitCode.
int Fail(CommandOutput& output, const std::string& message, int exitCode = FailureExit,
         const std::string& hint = "");
// Ends the command with exitCode: prints the object when --json asked for
// it, and returns exitCode.
int Finish(CommandOutput& output, int exitCode);
std::string ReportJson(const CommandOutput& output);
