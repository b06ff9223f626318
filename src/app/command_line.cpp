// Splitting of the command line into the one optional folder and the
// switches. Deployment tools pass their habitual switches to every program;
// a token that looks like a switch is never taken for a folder.
#include "app/command_line.h"

namespace {

char Lower(char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

bool EqualsNoCase(std::string_view text, std::string_view name)
{
    return text.size() == name.size() && StartsWithNoCase(text, name);
}

bool IsSwitch(std::string_view token)
{
    if (token.size() < 2 || token[0] != '/') return false;
    const char second = Lower(token[1]);
    return second == '?' || (second >= 'a' && second <= 'z');
}

// The walk's state: what has been read and whether it stays acceptable.
struct Reading {
    CommandLineOptions& Options;
    bool Usage = false;
    int Folders = 0;
    bool ForceSeen = false;
    bool NeverSeen = false;
    bool LogFileNext = false;  // "/log" read: the next token is its file

    void TakeFolder(std::string folder)
    {
        if (++Folders > 1) Usage = true;
        Options.TargetText = std::move(folder);
    }
    void TakeLogFile(std::string path)
    {
        if (path.empty()) Usage = true;
        Options.LogPath = std::move(path);
    }
};

void TakeSwitch(Reading& r, std::string_view token)
{
    const std::string_view name = token.substr(1);
    if (EqualsNoCase(name, "s") || EqualsNoCase(name, "quiet")) {
        r.Options.Silent = true;
    } else if (EqualsNoCase(name, "norestart")) {
        r.NeverSeen = true;
        r.Options.Restart = RestartPolicy::Never;
    } else if (EqualsNoCase(name, "forcerestart")) {
        r.ForceSeen = true;
        r.Options.Restart = RestartPolicy::Force;
    } else if (EqualsNoCase(name, "check")) {
        r.Options.CheckOnly = true;
    } else if (EqualsNoCase(name, "log")) {
        r.LogFileNext = true;
    } else if (StartsWithNoCase(name, "log=")) {
        r.TakeLogFile(std::string(name.substr(4)));
    } else if (StartsWithNoCase(name, "d=")) {
        r.TakeFolder(std::string(name.substr(2)));
    } else {
        r.Usage = true;  // "/?" and every switch we do not know
    }
    if (r.NeverSeen && r.ForceSeen) r.Usage = true;
}

void TakeToken(Reading& r, int position, std::string token)
{
    if (position == 1) return;  // the program's own path
    if (r.LogFileNext) {
        r.LogFileNext = false;
        r.TakeLogFile(std::move(token));
    } else if (token == "-h") {
        r.Usage = true;
    } else if (IsSwitch(token)) {
        TakeSwitch(r, token);
    } else {
        r.TakeFolder(std::move(token));
    }
}

// NSIS's habit: "/D=" stands last, unquoted, and the folder is all that
// follows it; quotes are dropped and trailing blanks ignored.
std::string RestOfLine(std::string_view rest)
{
    std::string folder;
    for (char byte : rest) {
        if (byte != '"') folder += byte;
    }
    while (!folder.empty() && folder.back() == ' ') folder.pop_back();
    return folder;
}

}  // namespace

CommandLineVerdict SplitCommandLine(std::string_view commandLine, CommandLineOptions& options)
{
    options = CommandLineOptions{};
    Reading r{options};
    std::string text(commandLine);
    text += ' ';  // ends the last token, unless it sits inside open quotes

    std::string token;
    bool quoting = false;
    bool quoted = false;  // the token so far held a quote
    int position = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char byte = text[i];
        if (byte == '"') {
            quoting = !quoting;
            quoted = true;
        } else if (byte == ' ' && !quoting) {
            if (token.empty()) continue;
            TakeToken(r, position++, std::move(token));
            token.clear();
            quoted = false;
        } else {
            token += byte;
            if (position > 1 && !quoted && !r.LogFileNext && token.size() == 3 && EqualsNoCase(token, "/d=")) {
                r.TakeFolder(RestOfLine(std::string_view(text).substr(i + 1, text.size() - i - 2)));
                token.clear();
                break;
            }
        }
    }
    if (r.LogFileNext) r.Usage = true;
    return r.Usage ? CommandLineVerdict::ShowUsage : CommandLineVerdict::Accepted;
}
