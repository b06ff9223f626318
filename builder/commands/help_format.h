// qrvbuild's --help layout: every line within 80 columns, descriptions and
// footers wrapped at word boundaries (CLI11 prints them on one line).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

inline constexpr size_t HelpWidth = 80;

// Text wrapped to width, each line after the first indented by indent
// spaces; the text's own line breaks are kept.
std::string WrapText(const std::string& text, size_t indent, size_t width = HelpWidth);

class WrappedHelp : public CLI::Formatter {
public:
    WrappedHelp();
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option(const CLI::Option* option, bool positional) const override;
    std::string make_subcommand(const CLI::App* command) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;

private:
    std::string Groups(const CLI::App* app, CLI::AppFormatMode mode) const;
};
