// Splitting of the command line into the one optional argument.
#include "app/command_line.h"

CommandLineVerdict SplitCommandLine(std::string_view commandLine, std::string& targetText)
{
    targetText = ".";
    std::string text(commandLine);
    text += ' ';  // ends the last token, unless it sits inside open quotes

    std::string token;
    bool quoting = false;
    int position = 1;  // 1: the program's own path, 2: the target
    for (char byte : text) {
        if (byte == '"') {
            quoting = !quoting;
        } else if (byte == ' ' && !quoting) {
            if (token.empty())
                continue;
            if (token == "-h")
                return CommandLineVerdict::ShowUsage;
            if (position == 2)
                targetText = token;
            else if (position >= 3)
                return CommandLineVerdict::ShowUsage;
            ++position;
            token.clear();
        } else {
            token += byte;
        }
    }
    return CommandLineVerdict::Accepted;
}
