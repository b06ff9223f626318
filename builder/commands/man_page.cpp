// Renders the CLI11 definition of qrvbuild as a man(7) page.
#include "builder/commands/man_page.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "builder/commands/command_output.h"
#include "builder/commands/embedded_stubs.h"
#include "builder/commands/help_format.h"

namespace {

// Text for roff: backslashes escaped, hyphens as the minus signs of
// options, and no line starting with a control character.
std::string Roff(const std::string& text)
{
    // For example, "-o a\b" comes out as "\-o a\eb". Each character is looked at once, so the
    // backslashes added here are not escaped a second time; text that has already been through
    // this function must not go through it again.
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // roff takes a dot or an apostrophe at the start of a line as the start of a request and would
    // swallow the text. The zero-width \& put before it makes it plain text: ".reg files" becomes
    // "\&.reg files".
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// A footer: paragraphs, and indented lines (examples) as they are.
std::string Footer(const std::string& footer)
{
    // Walks the footer line by line and remembers whether it is inside an example block, so that a
    // run of indented lines shares one unfilled block and each other line becomes a paragraph of
    // its own. An empty footer gives an empty string.
    std::string out;
    bool inExample = false;
    size_t start = 0;
    while (start < footer.size()) {
        size_t end = footer.find('\n', start);
        // The last line may lack its line break. start then lands past the end and the loop stops;
        // a line break at the very end adds no empty paragraph.
        if (end == std::string::npos) end = footer.size();
        const std::string line = footer.substr(start, end - start);
        start = end + 1;
        const bool example = line.rfind("  ", 0) == 0;
        // .nf turns filling off, so roff keeps the line breaks of the example, and .RS indents it.
        // The .fi and .RE written when the block ends must undo both, or the text that follows
        // would be laid out as an example too.
        if (example && !inExample) out += ".PP\n.RS\n.nf\n";
        if (!example && inExample) out += ".fi\n.RE\n";
        inExample = example;
        if (example) {
            // The two leading spaces only mark the line as an example, and .RS already indents it.
            // Deeper indentation stays: a continuation line with six spaces keeps four.
            out += Roff(line.substr(2)) + "\n";
        } else if (line == "Examples:" || line == "Example:") {
            out += ".PP\n.B " + line + "\n";
        } else {
            out += ".PP\n" + Roff(line) + "\n";
        }
    }
    // A footer may end inside an example, as those of the commands do; without this the next
    // command or section would stay unfilled and indented.
    if (inExample) out += ".fi\n.RE\n";
    return out;
}

// Lists the options of one command under their group headings. Groups come in the order in which
// they are first met, and the options of a group keep the order in which they were added, even
// when groups are interleaved.
std::string Options(const CLI::App& command, const WrappedHelp& format)
{
    std::string out;
    std::vector<std::string> groups;
    for (const CLI::Option* option : command.get_options()) {
        const std::string& group = option->get_group();
        // An option with an empty group is hidden from --help by CLI11, and leaving that group out
        // hides it here too. This is how the make options that verify ignores stay off the page.
        if (!group.empty() && std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    }
    for (const std::string& group : groups) {
        out += ".PP\n" + Roff(group) + ":\n";
        for (const CLI::Option* option : command.get_options()) {
            if (option->get_group() != group) continue;
            // The label is put together by the formatter that --help uses, so names and value
            // placeholders read the same in both. The first call wants to know whether the option
            // is positional, that is, has neither a short nor a long name.
            const std::string label =
                format.make_option_name(option, !option->nonpositional()) + format.make_option_opts(option);
            // .TP takes the line after it as the tag and the following text as the indented body,
            // so the label and the description have to be on lines of their own.
            out += ".TP\n.B " + Roff(label) + "\n" + Roff(option->get_description()) + "\n";
        }
    }
    return out;
}

// A section of tagged paragraphs (.TP), then a closing paragraph.
struct ManSection {
    // Written after .SH as it is, without Roff, so it must hold nothing that roff would interpret.
    // The struct keeps just the pointer; the titles are string literals.
    const char* Title;
    std::vector<std::pair<std::string, std::string>> Items;  // tag, text
    // May be empty; Section then writes no closing paragraph.
    std::string After;
};

std::string Section(const ManSection& section)
{
    std::string out = std::string(".SH ") + section.Title + "\n";
    for (const auto& [tag, text] : section.Items) out += ".TP\n.B " + Roff(tag) + "\n" + Roff(text) + "\n";
    if (!section.After.empty()) out += ".PP\n" + Roff(section.After) + "\n";
    return out;
}

// What --help does not say: how the program ends, what it reads of its
// environment and which files besides its arguments it reads and writes.
std::vector<ManSection> ClosingSections()
{
    // Gives the two installed stub names as one tag. The path is put together as StubBeside does
    // it: the prefix, then the architecture, then ".exe".
    const std::string stubs = std::string(InstalledStubs) + "x64.exe, " + InstalledStubs + "x86.exe";
    return {
        {"EXIT STATUS",
         {{"0", "The command did what it was asked: the package was made (with --dry-run: planned), inspected, "
                "verified or signed; also --help and --version. Warnings do not change it."},
          {std::to_string(FailureExit),
           "The command failed: an input was refused or could not be read, a check or the verification found a "
           "fault, or signing failed (osslsigncode missing included; qrvbuild.exe on Windows does not sign and "
           "names the signtool command instead). make leaves no package behind, and sign leaves the package as it "
           "was."},
          {std::to_string(UsageExit),
           "The command line is wrong: an unknown command or option, a missing or wrong value, make without -o "
           "or --dry-run."}},
         "--json does not change the exit status; its object holds it as \"exitCode\". A make or sign "
         "interrupted by SIGINT, SIGTERM or SIGHUP removes its unfinished output and ends by the signal."},
        {"ENVIRONMENT",
         {{"TZ", "The time zone whose local time the package stores file times in, as the applier sets them: "
                 "set it to the target machines' zone when it differs from this machine's."},
          {"TMPDIR", "The folder of the temporary files that make and verify decode into (default /tmp); each is "
                     "unlinked as soon as it is made."},
          {"QRVBUILD_MEMORY_AVAILABLE_MB", "The memory, in MiB, that make may count on, in place of what the "
                                           "system reports (MemAvailable of /proc/meminfo): for a container or CI "
                                           "job whose memory limit that figure does not show."},
          {"PATH", "Where sign, and make with signing options, find osslsigncode."},
          {"NAME", "The variable that --password-env NAME names holds the signing key's password."}},
         ""},
        {"FILES",
         {{stubs, "The applier stubs, from the folder of the program (PREFIX/bin). Only a qrvbuild that carries "
                  "none looks for them (one linked before the stubs were built); a qrvbuild of make build or make "
                  "install carries both and needs no file. --stub names another."},
          {std::string(BuildTreeStubX64) + ", " + BuildTreeStubX86,
           "The same in the build tree (build/native/qrvbuild), where the first is not found."},
          {"OUT.exe.qrvbuild-PID", "make writes the package under this name beside OUT.exe, verifies it there "
                                   "and only then renames it to OUT.exe; removed on a failure or an interrupt."},
          {"FILE.exe.signed, FILE.exe.trust", "sign's signed copy of the package and the certificates it is "
                                              "checked with, beside the package; removed when sign ends."},
          {"/etc/ssl/certs/ca-certificates.crt", "The system's certificates, trusted besides the chain given "
                                                 "when sign checks the signature."},
          {"/proc/meminfo", "MemAvailable: the memory that make may use."}},
         ""},
    };
}

}  // namespace

// Walks the root app, then each of its commands, in the order in which they were added. The app
// needs its commands and options registered but not a parsed command line, because just
// definitions are read here.
std::string ManPage(const CLI::App& app, const std::string& version)
{
    const WrappedHelp format;
    const std::string name = app.get_name();
    std::string upper = name;
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can have.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The fields of .TH are the title, the manual section, the date, the source and the manual's
    // name. The date is left empty, so the page does not change with the day on which it is made.
    std::string out = ".TH " + upper + " 1 \"\" \"" + Roff(version) + "\" \"User Commands\"\n";
    out += ".SH NAME\n" + name + " \\- " + Roff(app.get_description()) + "\n";
    out += ".SH SYNOPSIS\n";
    // With an empty filter CLI11 returns the subcommands that are defined. The overload without an
    // argument returns those found on the command line, which would be none here.
    for (const CLI::App* command : app.get_subcommands({})) {
        out += ".B " + name + " " + command->get_name() + "\n[\\fIOPTIONS\\fR]";
        for (const CLI::Option* option : command->get_options()) {
            // Options are summed up as [OPTIONS]; positional arguments such as FILE.exe are named
            // one by one after it, in italics.
            if (!option->nonpositional())
                out += " \\fI" + Roff(option->get_name()) + "\\fR";
        }
        // .br ends the output line; without it roff would fill the synopsis of the next command
        // onto the same line.
        out += "\n.br\n";
    }
    out += ".B " + name + "\n\\-\\-help | \\-\\-version\n";
    out += ".SH DESCRIPTION\n" + Roff(app.get_description()) + "\n";
    out += Footer(app.get_footer());
    out += Options(app, format);
    out += ".SH COMMANDS\n";
    for (const CLI::App* command : app.get_subcommands({})) {
        out += ".SS " + command->get_name() + "\n" + Roff(command->get_description()) + "\n";
        out += Options(*command, format);
        out += Footer(command->get_footer());
    }
    for (const ManSection& section : ClosingSections()) out += Section(section);
    return out;
}
