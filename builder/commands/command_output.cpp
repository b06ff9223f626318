// qrvbuild's messages and its --json object; see command_output.h.
#include "builder/commands/command_output.h"

#include <iostream>

// Prints a command's messages and gathers them in a CommandOutput, from which the --json object is
// built at the end. Warnings and notes are recorded even when quiet, so the object still lists
// what standard error left out, while Tell's lines are never recorded. Fail stores the error but
// prints no object; that takes a call of Finish, with the same exit code.
void Warn(CommandOutput& output, const std::string& warning)
{
    output.Warnings.push_back(warning);
    if (!output.Quiet) std::cerr << Program << ": warning: " << warning << "\n";
}

void Note(CommandOutput& output, const std::string& note)
{
    output.Notes.push_back(note);
    if (!output.Quiet) std::cerr << Program << ": note: " << note << "\n";
}

void Tell(const CommandOutput& output, const std::string& line)
{
    if (!output.Quiet) std::cerr << Program << ": " << line << "\n";
}

int Fail(CommandOutput& output, const std::string& message, int exitCode, const std::string& hint)
{
    std::cerr << Program << ": " << message << "\n" << hint;
    output.Error = message;
    output.ExitCode = exitCode;
    return exitCode;
}

int Finish(CommandOutput& output, int exitCode)
{
    // Set before printing, because ReportJson derives "ok" and "exitCode" from it.
    output.ExitCode = exitCode;
    if (output.Json) std::cout << ReportJson(output) << std::flush;
    return exitCode;
}

std::string ReportJson(const CommandOutput& output)
{
    JsonMembers members{{"command", JsonString(output.Command)},
                        {"ok", JsonBool(output.ExitCode == 0)},
                        {"exitCode", std::to_string(output.ExitCode)}};
    members.insert(members.end(), output.Fields.begin(), output.Fields.end());
    members.emplace_back("warnings", JsonStringList(output.Warnings));
    members.emplace_back("notes", JsonStringList(output.Notes));
    if (!output.Error.empty()) members.emplace_back("error", JsonString(output.Error));
    return JsonDocument(members);
}
