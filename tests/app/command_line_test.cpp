// Splitting of the command line into the target folder and the switches, or
// the usage text.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

// One row of the table: the raw command line, the verdict it must get and, for accepted lines, the
// folder. The target of a Usage row is never compared, so it stays empty.
struct Case {
    const char* name;
    const char* commandLine;
    CommandLineVerdict verdict;
    const char* target;  // when accepted
};

// The switches a command line set, in one comparable value.
struct Switches {
    bool silent = false;
    bool check = false;
    RestartPolicy restart = RestartPolicy::Ask;
    const char* log = "";
};

struct SwitchCase {
    const char* name;
    const char* commandLine;
    CommandLineVerdict verdict;
    const char* target;
    Switches switches;
};

constexpr auto Ok = CommandLineVerdict::Accepted;
constexpr auto Usage = CommandLineVerdict::ShowUsage;

const Case cases[] = {
    {"no argument", "app.exe", Ok, "."},
    {"quoted program path", "\"C:\\Program Files\\app.exe\"", Ok, "."},
    {"plain argument", "app.exe C:\\App", Ok, "C:\\App"},
    {"quoted argument with blanks", "app.exe \"C:\\Program Files\\App\"", Ok, "C:\\Program Files\\App"},
    {"quotes inside a token", "app.exe C:\\Pro\"gram Fi\"les", Ok, "C:\\Program Files"},
    {"empty quoted argument", "app.exe \"\"", Ok, "."},
    {"unclosed quote", "app.exe \"C:\\App", Ok, "."},
    {"several blanks", "app.exe     C:\\App    ", Ok, "C:\\App"},
    {"tab does not separate", "app.exe C:\\A\tB", Ok, "C:\\A\tB"},
    {"tab before the argument", "app.exe\tC:\\App", Ok, "."},
    {"upper-case H is a folder", "app.exe -H", Ok, "-H"},
    {"slash h is an unknown switch", "app.exe /h", Usage, ""},
    {"-hx is a folder", "app.exe -hx", Ok, "-hx"},
    {"-h alone", "app.exe -h", Usage, ""},
    {"-h after the argument", "app.exe C:\\App -h", Usage, ""},
    {"-h before the argument", "app.exe -h C:\\App", Usage, ""},
    {"quoted -h", "app.exe \"-h\"", Usage, ""},
    {"second argument", "app.exe C:\\A C:\\B", Usage, ""},
    {"empty command line", "", Ok, "."},
    {"Big5 argument with trail byte 0x5C", "app.exe C:\\許功蓋", Ok, "C:\\許功蓋"},
};

TEST(CommandLine, SplitsAsDocumented)
{
    for (const Case& c : cases) {
        CommandLineOptions options;
        options.TargetText = "unchanged";
        EXPECT_EQ(SplitCommandLine(c.commandLine, options), c.verdict) << c.name;
        if (c.verdict == Ok) {
            EXPECT_EQ(options.TargetText, c.target) << c.name;
        }
    }
}

constexpr auto Never = RestartPolicy::Never;
constexpr auto Force = RestartPolicy::Force;

const SwitchCase switchCases[] = {
    {"silent", "app.exe /S C:\\App", Ok, "C:\\App", {.silent = true}},
    {"silent after the folder, lower case", "app.exe C:\\App /s", Ok, "C:\\App", {.silent = true}},
    {"quiet is silent", "app.exe /QUIET", Ok, ".", {.silent = true}},
    {"silent alone creates no folder named S", "app.exe /S", Ok, ".", {.silent = true}},
    {"every switch, any order", "app.exe /norestart /log=C:\\l.log /S \"C:\\Program Files\\App\" /check", Ok,
     "C:\\Program Files\\App", {.silent = true, .check = true, .restart = Never, .log = "C:\\l.log"}},
    {"force restart", "app.exe /ForceRestart D:\\App", Ok, "D:\\App", {.restart = Force}},
    {"log file as the next argument", "app.exe /log \"C:\\my logs\\a.log\" C:\\App", Ok, "C:\\App",
     {.log = "C:\\my logs\\a.log"}},
    {"log file that starts with a slash", "app.exe /LOG /x.log", Ok, ".", {.log = "/x.log"}},
    {"quoted log switch with blanks", "app.exe \"/log=C:\\a b.log\"", Ok, ".", {.log = "C:\\a b.log"}},
    {"/D= takes the rest, blanks included", "app.exe /S /D=C:\\Program Files\\App  ", Ok, "C:\\Program Files\\App",
     {.silent = true}},
    {"/D= quoted", "app.exe \"/D=C:\\Program Files\\App\" /S", Ok, "C:\\Program Files\\App", {.silent = true}},
    {"/d= in lower case, Big5", "app.exe /d=C:\\許功蓋 目錄", Ok, "C:\\許功蓋 目錄", {}},
    {"unknown switch", "app.exe /S /verysilent C:\\App", Usage, "C:\\App", {.silent = true}},
    {"/? asks for the usage", "app.exe /?", Usage, ".", {}},
    {"two folders", "app.exe /S C:\\A C:\\B", Usage, "C:\\B", {.silent = true}},
    {"a folder and /D=", "app.exe C:\\A /D=C:\\B", Usage, "C:\\B", {}},
    {"/log without its file", "app.exe C:\\App /log", Usage, "C:\\App", {}},
    {"/log= without a file", "app.exe /log= C:\\App", Usage, "C:\\App", {}},
    {"never and force restart", "app.exe /norestart /forcerestart", Usage, ".", {.restart = Force}},
    {"-h in a silent run keeps the log", "app.exe -h /S /log=C:\\l.log", Usage, ".",
     {.silent = true, .log = "C:\\l.log"}},
    {"a lone slash is a folder", "app.exe /", Ok, "/", {}},
    {"two slashes are a folder", "app.exe //server/share", Ok, "//server/share", {}},
};

TEST(CommandLine, ReadsTheSwitchesOfDeploymentTools)
{
    for (const SwitchCase& c : switchCases) {
        CommandLineOptions options;
        EXPECT_EQ(SplitCommandLine(c.commandLine, options), c.verdict) << c.name;
        EXPECT_EQ(options.TargetText, c.target) << c.name;
        EXPECT_EQ(options.Silent, c.switches.silent) << c.name;
        EXPECT_EQ(options.CheckOnly, c.switches.check) << c.name;
        EXPECT_EQ(options.Restart, c.switches.restart) << c.name;
        EXPECT_EQ(options.LogPath, c.switches.log) << c.name;
    }
}

}  // namespace
