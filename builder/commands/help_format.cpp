// Word wrapping for qrvbuild's --help.
#include "builder/commands/help_format.h"

namespace {

constexpr size_t NameColumn = 26;

// "  NAME" padded to the description column, then the wrapped description
// (on the next line when the name reaches into the column).
std::string Row(const std::string& name, const std::string& description)
{
    std::string out = "  " + name;
    if (description.empty()) return out + "\n";
    if (out.size() + 1 > NameColumn) {
        out += "\n" + std::string(NameColumn, ' ');
    } else {
        out.resize(NameColumn, ' ');
    }
    return out + WrapText(description, NameColumn) + "\n";
}

}  // namespace

std::string WrapText(const std::string& text, size_t indent, size_t width)
{
    std::string out;
    size_t column = indent;  // the caller has written the indent of the first line
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // A line's own indent (examples) is kept, also on its wrapped lines.
        size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos) at = line.size();
        const size_t lineIndent = indent + at;
        out += std::string(at, ' ');
        column += at;
        bool first = true;
        while (at < line.size()) {
            const size_t space = line.find(' ', at);
            const std::string word = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
            at = space == std::string::npos ? line.size() : space + 1;
            if (word.empty()) continue;
            if (!first && column + 1 + word.size() > width) {
                out += "\n" + std::string(lineIndent, ' ');
                column = lineIndent;
                first = true;
            }
            if (!first) {
                out += ' ';
                ++column;
            }
            out += word;
            column += word.size();
            first = false;
        }
        if (end == text.size()) break;
        out += "\n" + std::string(indent, ' ');
        column = indent;
        start = end + 1;
    }
    return out;
}

WrappedHelp::WrappedHelp()
{
    column_width(NameColumn);
}

// As CLI11's, with the option groups of Groups.
std::string WrappedHelp::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const
{
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    return make_description(app) + make_usage(app, name) + make_positionals(app) + Groups(app, mode) +
           make_subcommands(app, mode) + "\n" + make_footer(app);
}

// Each group after one blank line (CLI11's own adds a second before a group
// that a hidden one follows).
std::string WrappedHelp::Groups(const CLI::App* app, CLI::AppFormatMode mode) const
{
    std::string out;
    for (const std::string& group : app->get_groups()) {
        const std::vector<const CLI::Option*> options = app->get_options([&](const CLI::Option* option) {
            return option->get_group() == group && option->nonpositional() &&
                   (mode != CLI::AppFormatMode::Sub ||
                    (app->get_help_ptr() != option && app->get_help_all_ptr() != option));
        });
        if (!group.empty() && !options.empty()) out += make_group(group, false, options);
    }
    return out;
}

std::string WrappedHelp::make_option(const CLI::Option* option, bool positional) const
{
    return Row(make_option_name(option, positional) + make_option_opts(option), make_option_desc(option));
}

std::string WrappedHelp::make_subcommand(const CLI::App* command) const
{
    return Row(command->get_display_name(), command->get_description());
}

std::string WrappedHelp::make_description(const CLI::App* app) const
{
    const std::string description = app->get_description();
    return description.empty() ? std::string() : WrapText(description, 0) + "\n";
}

std::string WrappedHelp::make_footer(const CLI::App* app) const
{
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : WrapText(footer, 0) + "\n";
}
