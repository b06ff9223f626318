// The options of `qrvbuild make` and `sign`, defined once: make and verify
// share make's table (verify takes three of its options and notes the rest
// as ignored), make and sign share the signing options.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "builder/making/package_make.h"
#include "builder/signing/package_signing.h"

// What make's command line fills besides MakeOptions.
struct MakeCommandLine {
    MakeOptions Make;
    std::string Arch;
    std::string Elevation = "admin";
    std::string Level = "default";
    std::string Payload = "auto";
    bool Stored = false;  // --stored, the old spelling of --payload stored
    bool QuietOutput = false;
    bool Json = false;
    std::string OldOrder = "auto";  // or "given"
    std::vector<std::string> OldQuiet;  // --quiet GLOB, the old name of --silent-optional
};

// The make options that verify takes; it notes every other as ignored.
inline constexpr const char* VerifyTakes[] = {"--old", "--new", "--exclude", "--json", "--quiet-output"};

void AddMakeOptions(CLI::App* command, MakeCommandLine& line);
void AddSignOptions(CLI::App* command, SignOptions& sign);
// -q and --json, as every command that has them takes them.
void AddQuietOption(CLI::App* command, bool& quiet);
void AddJsonOption(CLI::App* command, bool& json);

// The long names of the options of make given on this command line that
// verify does not take (for its note).
std::vector<std::string> IgnoredByVerify(const CLI::App* command);

// The make options after parsing: level, arch, the order of the old
// versions and the deprecated --quiet patterns folded into Make. Returns
// the deprecation note, once, or "".
std::string FinishMakeOptions(MakeCommandLine& line);
