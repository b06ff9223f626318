// Renders the CLI11 definition of qrvbuild as a man(7) page.
#include "builder/commands/man_page.h"

#include <algorithm>

#include "builder/commands/help_format.h"

namespace {

// Text for roff: backslashes escaped, hyphens as the minus signs of
// options, and no line starting with a control character.
std::string Roff(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            // A bare backslash would start a roff escape; \e prints one instead.
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A dot or apostrophe at the start of a line makes roff read it as a request. The zero-width
    // \& moves it off the first position, so ".reg" is written as "\&.reg" and prints unchanged.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// A footer: paragraphs, and indented lines (examples) as they are.
std::string Footer(const std::string& footer)
{
    std::string out;
    bool inExample = false;
    size_t start = 0;
    while (start < footer.size()) {
        size_t end = footer.find('\n', start);
        if (end == std::string::npos) end = footer.size();
        const std::string line = footer.substr(start, end - start);
        start = end + 1;
        // Two leading spaces mark an example line. The indented no-fill block is opened and closed
        // only where this changes, so consecutive example lines share one block.
        const bool example = line.rfind("  ", 0) == 0;
        if (example && !inExample) out += ".PP\n.RS\n.nf\n";
        if (!example && inExample) out += ".fi\n.RE\n";
        inExample = example;
        if (example) {
            // The two marking spaces are dropped because .RS already indents; deeper indentation
            // survives in no-fill mode.
            out += Roff(line.substr(2)) + "\n";
        } else if (line == "Examples:" || line == "Example:") {
            out += ".PP\n.B " + line + "\n";
        } else {
            out += ".PP\n" + Roff(line) + "\n";
        }
    }
    // A footer that ends in an example still has its block open; unclosed, it would leave the rest
    // of the page unfilled and indented.
    if (inExample) out += ".fi\n.RE\n";
    return out;
}

// Groups come in the order of their first option, and each gathers its options even when they were
// defined apart. An empty group name hides an option, so the old --quiet stays out of the page.
std::string Options(const CLI::App& command, const WrappedHelp& format)
{
    std::string out;
    std::vector<std::string> groups;
    for (const CLI::Option* option : command.get_options()) {
        const std::string& group = option->get_group();
        if (!group.empty() && std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    }
    for (const std::string& group : groups) {
        out += ".PP\n" + Roff(group) + ":\n";
        for (const CLI::Option* option : command.get_options()) {
            if (option->get_group() != group) continue;
            const std::string label =
                format.make_option_name(option, !option->nonpositional()) + format.make_option_opts(option);
            out += ".TP\n.B " + Roff(label) + "\n" + Roff(option->get_description()) + "\n";
        }
    }
    return out;
}

}  // namespace

std::string ManPage(const CLI::App& app, const std::string& version)
{
    const WrappedHelp format;
    const std::string name = app.get_name();
    std::string upper = name;
    // The character is taken as unsigned because std::toupper is undefined for negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string out = ".TH " + upper + " 1 \"\" \"" + Roff(version) + "\" \"User Commands\"\n";
    out += ".SH NAME\n" + name + " \\- " + Roff(app.get_description()) + "\n";
    out += ".SH SYNOPSIS\n";
    // The empty filter selects every defined subcommand; without an argument CLI11 would return
    // only those parsed on this run.
    for (const CLI::App* command : app.get_subcommands({})) {
        out += ".B " + name + " " + command->get_name() + "\n[\\fIOPTIONS\\fR]";
        for (const CLI::Option* option : command->get_options()) {
            // Only positionals are named in the synopsis; [OPTIONS] stands for the others.
            if (!option->nonpositional())
                out += " \\fI" + Roff(option->get_name()) + "\\fR";
        }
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
    return out;
}
