// Splitting of the command line into the target folder, or the usage box.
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

constexpr auto Ok = CommandLineVerdict::Accepted;
constexpr auto Usage = CommandLineVerdict::ShowUsage;

// Only blanks separate arguments, and quotes vanish while protecting the blanks inside them, so
// C:\Pro"gram Fi"les gives C:\Program Files. A tab stays part of its token: in "app.exe\tC:\App"
// it does not end the program name, which leaves no argument and gives ".".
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
    {"slash h is a folder", "app.exe /h", Ok, "/h"},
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
        // No row expects this text, so an accepted line that leaves the target unwritten fails the
        // comparison below.
        std::string target = "unchanged";
        EXPECT_EQ(SplitCommandLine(c.commandLine, target), c.verdict) << c.name;
        if (c.verdict == Ok) {
            EXPECT_EQ(target, c.target) << c.name;
        }
    }
}

}  // namespace
