// qrvbuild: makes, inspects and verifies self-applying upgrade packages.
// The command line (GNU style, through CLI11) and the four commands.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "builder/commands/command_options.h"
#include "builder/commands/command_output.h"
#include "builder/commands/command_reports.h"
#include "builder/names/counted_text.h"
#include "builder/commands/embedded_stubs.h"
#include "builder/inputs/folder_scan.h"
#include "builder/commands/help_format.h"
#include "builder/inputs/make_checks.h"
#include "builder/commands/man_page.h"
#include "builder/inspecting/package_inspect.h"
#include "builder/writing/output_file.h"
#include "builder/making/package_make.h"
#include "builder/reading/package_reading.h"
#include "builder/signing/package_signing.h"
#include "builder/reading/package_verify.h"
#include "builder/writing/package_writer.h"
#include "builder/inspecting/registry_export.h"
#include "builder/signing/signature_info.h"
#include "builder/system/host_files.h"
#include "builder/system/host_process.h"
#include "package/entry_format.h"

namespace {

// Must hold the same names as the add_subcommand calls below. The arguments are compared with this
// list before CLI11 sees them, so a command missing here would be refused as unknown.
constexpr const char* Commands[] = {"make", "inspect", "verify", "sign"};

// A stub file for a builder that carries none: beside the program in the
// build tree (build/native/qrvbuild and build/win64/qrvstub.exe) or in the
// installed layout (bin/qrvbuild and share/qrvbuild/qrvstub-x64.exe).
std::string StubBeside(const std::string& arch)
{
    const std::string folder = ProgramFolder() + "/";
    const std::string installed = folder + InstalledStubs + arch + ".exe";
    // Only the installed path is tried. The path in the build tree is returned without a test, so
    // when neither exists, MakePackage reports that it cannot read the stub and names that second
    // path.
    if (OpensForReading(installed)) return installed;
    return folder + (arch == "x86" ? BuildTreeStubX86 : BuildTreeStubX64);
}

// The command the arguments name, for pointing at its --help.
std::string CommandOf(int argc, char** argv)
{
    // The name comes back with a space before it, ready to be set between the program's name and "
    // --help"; with no command among the arguments the result is empty and the hint points at the
    // program's own help.
    for (int i = 1; i < argc; ++i) {
        for (const char* command : Commands) {
            if (std::string(argv[i]) == command) return std::string(" ") + command;
        }
    }
    return "";
}

// Scans the versions for verify. olds keeps the order of oldFolders, and the first folder that
// fails ends the scan. The excludes must be those the package was made with, or left-out files
// would count as differences.
bool ScanVersions(const std::vector<std::string>& oldFolders, const std::string& newFolder,
                  const std::vector<std::string>& excludes, std::vector<FolderScan>& olds, FolderScan& fresh,
                  std::string& error)
{
    olds.resize(oldFolders.size());
    for (size_t i = 0; i < oldFolders.size(); ++i) {
        if (!ScanFolder(oldFolders[i], excludes, olds[i], error)) return false;
    }
    return ScanFolder(newFolder, excludes, fresh, error);
}

// Reports a wrong command line and returns the exit status. command is either empty or has a
// leading space, as CommandOf gives it: " make" leads to "Try 'qrvbuild make --help'".
int Usage(CommandOutput& output, const std::string& message, const std::string& command)
{
    return Fail(output, message, UsageExit,
                "Try '" + std::string(Program) + command + " --help' for more information.\n");
}

// CLI11 reports arguments it does not know as "not expected": name each as
// an unknown option or an unexpected argument.
std::string ExtrasMessage(const CLI::App& app)
{
    // Leftover arguments are held by the app that met them, so those of the root and those of the
    // commands on the line are put together.
    std::vector<std::string> extras = app.remaining();
    for (const CLI::App* command : app.get_subcommands()) {
        for (const std::string& extra : command->remaining()) extras.push_back(extra);
    }
    std::string message;
    for (const std::string& extra : extras) {
        if (!message.empty()) message += "; ";
        // A single "-" is commonly a file name and counts as an argument. For "--foo bar" the
        // message is "unknown option '--foo'; unexpected argument 'bar'".
        message += (extra.size() > 1 && extra[0] == '-' ? "unknown option '" : "unexpected argument '") + extra + "'";
    }
    return message;
}

// Each command's table and what its options were parsed into; CLI11 holds
// the addresses, so one of these stays where it is while the line is parsed.
struct CommandTables {
    // The App pointers are not owned: the commands belong to the root app, which has to outlive
    // this struct's use.
    CLI::App* Make = nullptr;
    MakeCommandLine MakeLine;
    CLI::App* Inspect = nullptr;
    std::string InspectPath;
    bool InspectJson = false;
    bool InspectQuiet = false;
    std::string RegPath;
    CLI::App* Verify = nullptr;
    std::string VerifyPath;
    // A full make line, because verify accepts make's options. RunVerify reads just the folders,
    // the excludes and the output flags from it.
    MakeCommandLine VerifyLine;
    CLI::App* Sign = nullptr;
    std::string SignPath;
    SignOptions SignLine;
    bool SignJson = false;
    bool SignQuiet = false;
};

// A first word that is no command, or an option before the command: the
// parser would only say that a command is required. -1 when neither.
int EarlyUsage(CommandOutput& output, int argc, char** argv)
{
    // An empty first argument has a null as its first character, so it lands here too and is
    // reported as an unknown command.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const char* command : Commands) known = known || std::string(argv[1]) == command;
        if (!known)
            return Usage(output, std::string("unknown command '") + argv[1] + "' (the commands are make, inspect, verify and "
                                                                     "sign)",
                         "");
    } else if (argc > 1) {
        // These are the options that may stand without a command. --manpage is let through here
        // although CLI11 does not know it, since main handles it before parsing.
        const std::string first = argv[1];
        if (first != "-h" && first != "--help" && first != "-V" && first != "--version" && first != "--manpage")
            return Usage(output, "unknown option '" + first + "' (options follow the command)", "");
    }
    // Also reached with no arguments at all; the parser then reports that a command is required.
    return -1;
}

void AddMakeCommand(CLI::App& app, CommandTables& c)
{
    c.Make = app.add_subcommand("make", "Build OUT.exe: the applier stub with a package that upgrades "
                                                       "any of the old versions to the new one.");
    AddMakeOptions(c.Make, c.MakeLine);
    // The layout of this text matters to the manual page as well: lines that begin with two spaces
    // are kept as examples, a line that is exactly "Examples:" becomes a bold heading, and each
    // other line becomes a paragraph. So a line break is put just where a paragraph ends.
    c.Make->footer(
        "GLOB: * and ? within one name, ** across folders, case-insensitive. A pattern without / is tried on the "
        "file's name and on each folder above it; one with / on the relative path and its folder paths. Every "
        "pattern is checked before the encoding starts, and one that takes nothing is warned about.\n"
        "Registry: the applier opens keys and never creates them, so every [key] of a --registry file that has "
        "values must already exist on the target machine; a missing one makes the install fail and roll back. make "
        "and inspect list these keys. Set values only under keys the installed software made. hex(2) and hex(7) "
        "data of a \"Windows Registry Editor Version 5.00\" file are read as UTF-16LE in any file encoding and "
        "stored in Big5.\n"
        "Refused: an output inside an input folder or equal to an input file; a package retiring all or most files "
        "of an old version (without --allow-retire-all); a --stub that is not an applier stub of this project.\n"
        "Times are stored as local time of this machine: set TZ to the target's time zone if it differs.\n"
        "Examples:\n"
        "  qrvbuild make --old v1/ v2/ --new v3/ -o upgrade.exe --description notes.txt\n"
        "  qrvbuild make --dry-run --old v1/ v2/ --new v3/ --exclude '*.log'\n"
        "  qrvbuild make --old v1/ --new v2/ -o upgrade.exe \\\n"
        "      --pkcs12 vendor.p12 --password-env SIGN_PASSWORD");
}

void AddInspectCommand(CLI::App& app, CommandTables& c)
{
    c.Inspect = app.add_subcommand("inspect", "Show what a package holds.");
    // A positional argument, as its name has no dashes; required() makes CLI11 refuse a line
    // without it before RunInspect is called.
    c.Inspect->add_option("FILE.exe", c.InspectPath, "The package")->required();
    c.Inspect->add_flag("--json", c.InspectJson,
                        "Print what the package holds as one JSON object (on a failure, an object with the error)");
    AddQuietOption(c.Inspect, c.InspectQuiet);
    // type_name sets the placeholder that --help and the manual page show after the option.
    // Without --reg the path stays empty, which RunInspect takes as no export wanted.
    c.Inspect->add_option("--reg", c.RegPath,
                               "Also write the package's registry values as a \"Windows Registry Editor Version "
                               "5.00\" file (UTF-16, as regedit saves it)")
        ->type_name("OUT.reg");
    c.Inspect->footer("Importing the --reg file (regedit, or reg import) sets the values the package sets; "
                           "unlike the applier it also makes missing keys, and it does not check the value each "
                           "registry block requires (a comment names it).\n"
                           "Examples:\n"
                           "  qrvbuild inspect upgrade.exe\n"
                           "  qrvbuild inspect upgrade.exe --json\n"
                           "  qrvbuild inspect upgrade.exe --reg upgrade.reg");
}

void AddVerifyCommand(CLI::App& app, CommandTables& c)
{
    // verify: make's table, of which it takes --old, --new and --exclude;
    // the others are hidden from its help and ignored with a note.
    c.Verify = app.add_subcommand(
        "verify", "Decode every chain from every old version with the applier's decoder and compare with the new one.");
    c.Verify->add_option("FILE.exe", c.VerifyPath, "The package")->required();
    // Taking over make's whole table lets CLI11 parse a make command line here. What is ignored is
    // settled later, so a wrong value for an ignored option can still be a usage error.
    AddMakeOptions(c.Verify, c.VerifyLine);
    for (CLI::Option* option : c.Verify->get_options()) {
        // FILE.exe stays visible, and an option without a long name has nothing to compare with
        // the list.
        if (option->get_positional() || option->get_lnames().empty()) continue;
        // Just the first long name is compared, so VerifyTakes must hold that one, with its two
        // dashes; an alias in the list would not keep the option visible.
        const std::string name = "--" + option->get_lnames().front();
        if (name == "--help") continue;
        if (std::find(std::begin(VerifyTakes), std::end(VerifyTakes), name) == std::end(VerifyTakes))
            option->group("");
    }
    c.Verify->footer("Of make's options, verify takes --old, --new and --exclude, as the package was made "
                          "with them, and -q and --json. It accepts every other option of make and ignores it "
                          "with a note, so a make command line with FILE.exe in place of -o works here.\n"
                          "Example:\n"
                          "  qrvbuild verify upgrade.exe --old v1/ v2/ --new v3/ --exclude '*.log'");
}

void AddSignCommand(CLI::App& app, CommandTables& c)
{
    c.Sign = app.add_subcommand(
        "sign", "Sign a package with an Authenticode signature (replacing any it has), and check it.");
    c.Sign->add_option("FILE.exe", c.SignPath, "The package")->required();
    // The signing options are the same SignOptions that make carries, so SignPackage can serve
    // both commands.
    AddSignOptions(c.Sign, c.SignLine);
    AddQuietOption(c.Sign, c.SignQuiet);
    AddJsonOption(c.Sign, c.SignJson);
    c.Sign->footer("The password never goes on the command line: give a file or an environment variable. "
                        "The signed package must still read, its signature must cover the whole package, and "
                        "osslsigncode verify must accept it with the certificates given (and the system's); "
                        "otherwise the package is left as it was. On Windows, signing is signtool's: sign "
                        "says which command to run for the package.\n"
                        "Example:\n"
                        "  qrvbuild sign upgrade.exe --pkcs12 vendor.p12 --password-env SIGN_PASSWORD \\\n"
                        "      --timestamp http://timestamp.example.com");
}

// Parses the line; false with exitCode set when it is help, the version or
// a usage error.
bool ParseLine(CLI::App& app, int argc, char** argv, CommandOutput& output, int& exitCode)
{
    // CLI11 ends parsing with exceptions, for help and the version too. They all derive from
    // ParseError and the first handler that matches is taken, so the general one must stay last.
    try {
        app.parse(argc, argv);
        return true;
    } catch (const CLI::CallForHelp& e) {
        // exit prints the help text and returns 0 for it, so that a call for help is not taken for
        // a usage error.
        exitCode = app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        exitCode = app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        exitCode = app.exit(e);
    } catch (const CLI::ExtrasError& e) {
        const std::string message = ExtrasMessage(app);
        // When no leftover argument can be named, CLI11's own text is used, so that the message is
        // never empty.
        exitCode = Usage(output, message.empty() ? e.what() : message, CommandOf(argc, argv));
    } catch (const CLI::RequiredError& e) {
        // A missing command and a missing required argument such as FILE.exe are both reported as
        // a RequiredError. If no command was found on the line it must be the first case, and the
        // hint then points at the general help.
        const bool noCommand = e.get_name() == "RequiredError" && app.get_subcommands().empty();
        exitCode = noCommand ? Usage(output, "a command is required: make, inspect, verify or sign", "")
                             : Usage(output, e.what(), CommandOf(argc, argv));
    } catch (const CLI::ParseError& e) {
        exitCode = Usage(output, e.what(), CommandOf(argc, argv));
    }
    return false;
}

// The command and --json as the arguments name them, for the object of a
// line that does not parse.
CommandOutput OutputBeforeParse(int argc, char** argv)
{
    // A line that does not parse leaves the option variables unset, so the raw arguments are
    // searched instead. For "qrvbuild make --json --bogus" the command is "make", Json is true,
    // and the error can be given as JSON.
    CommandOutput output;
    output.Command = CommandOf(argc, argv);
    if (!output.Command.empty()) output.Command.erase(0, 1);
    // --json belongs to the commands and means nothing without one. The test of the command also
    // guards argv + 1: with a command found there is at least one argument after the program's
    // name.
    output.Json = !output.Command.empty() && std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::string(argument) == "--json";
    });
    return output;
}

// The -q and --json of the command that was parsed, into output.
void TakeOutputFlags(CommandOutput& output, bool quiet, bool json)
{
    output.Quiet = quiet;
    output.Json = json;
}

// The stub make uses: --stub's, the carried one, or one found beside the
// program.
void ChooseStub(MakeCommandLine& line)
{
    MakeOptions& options = line.Make;
    // A stub given by the user wins over the carried one. MakePackage reads it and uses its path
    // as the name in messages.
    if (!options.StubPath.empty()) return;
    const std::string wanted = line.Arch.empty() ? "x64" : line.Arch;
    options.StubImage = EmbeddedStub(wanted);
    options.StubName = "the " + wanted + " stub carried by qrvbuild";
    // A builder that carries no stub gives an empty image. Setting StubPath then makes MakePackage
    // read a file instead, and that path replaces StubName in the messages.
    if (options.StubImage.empty()) options.StubPath = StubBeside(wanted);
}

// What make tells people on standard error once it has succeeded.
void TellMade(const CommandOutput& output, const MakeOptions& options, const MakeSummary& summary)
{
    // Told after a dry run too, since the keys must exist on the target machine however the
    // package was tried.
    if (!summary.RequiredKeys.empty()) {
        std::string keys = "the install fails unless these registry keys exist on the target machine:";
        for (const std::string& key : summary.RequiredKeys) keys += "\n  " + key;
        Tell(output, keys);
    }
    // A dry run has no package, so there is no size and no verified chain to report.
    if (options.DryRun) return;
    Tell(output, options.OutputPath + ": " + std::to_string(summary.PackageSize) + " bytes (payload " +
                     std::to_string(summary.PayloadSize) + ", " + summary.StubArch + " stub); " +
                     std::to_string(summary.Patched) + " patched (" + Counted(summary.Variants, "variant") +
                     "), " + std::to_string(summary.Added) + " added, " + std::to_string(summary.Retired) +
                     " retired, " + Counted(summary.RegistryBlocks, "registry block") + "; " +
                     Counted(summary.Verified.ChainsDecoded, "chain") + " verified");
}

int RunMake(MakeCommandLine& line, CommandOutput& output)
{
    MakeOptions& options = line.Make;
    TakeOutputFlags(output, line.QuietOutput, line.Json);
    // Set before anything can fail, so that the JSON object of a failure has fields too; after a
    // success they are replaced by those made from the summary.
    output.Fields = MakeStartFields(options);
    // Not left to CLI11's required(), because -o may be missing when --dry-run is given.
    if (options.OutputPath.empty() && !options.DryRun)
        return Finish(output, Usage(output, "-o OUT.exe is required (or --dry-run)", " make"));
    const std::string note = FinishMakeOptions(line);
    if (!note.empty()) Note(output, note);
    // Comes before MakePackage, which expects either an image with its name or a path.
    ChooseStub(line);
    if (options.Sign.Requested() && options.DryRun)
        return Finish(output, Fail(output, "--dry-run writes nothing to sign"));
    // The callback holds a reference to output, which outlives the call of MakePackage. Warnings
    // are thus shown before the long encoding, and also when the package is then refused.
    options.Warn = [&output](const std::string& warning) { Warn(output, warning); };
    // Installed before MakePackage claims its temporary file, so that an interrupt during the
    // encoding removes it.
    InstallInterruptCleanup();
    MakeSummary summary;
    std::string error;
    if (!MakePackage(options, summary, error)) return Finish(output, Fail(output, error));
    output.Fields = MakeFields(options, summary);
    if (options.DryRun && !output.Quiet && !output.Json) {
        // Rounded up to whole MiB, so that a need is never shown too small: 1048576 bytes give 1
        // and 1048577 give 2.
        const int64_t mebibytes = (summary.MemoryNeed + (1 << 20) - 1) >> 20;
        std::cout << summary.Listing << "memory needed to make it: about " << mebibytes << " MiB\n";
    }
    TellMade(output, options, summary);
    return Finish(output, 0);
}

// --reg: the package's registry values as a .reg file.
bool ExportRegistry(const CommandTables& c, const PackageContents& contents, CommandOutput& output)
{
    // Writes the file and returns false on a failure. The failure has been reported by then, so
    // the caller only has to finish with the exit status.
    std::string error;
    // Never over the package it reads.
    if (!CheckOutputPath(c.RegPath, {}, {c.InspectPath}, error)) {
        Fail(output, "--reg " + c.RegPath + ": is the package it reads, which writing there would destroy");
        return false;
    }
    const std::string file = RegistryExportFile(contents);
    // Opened in binary mode: the text is UTF-16, and a translation of line endings on Windows
    // would break it.
    if (!WriteAllTo(OpenStdFile(OpenStream(c.RegPath, "wb")),
                    std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()))) {
        Fail(output, c.RegPath + ": cannot be written: " + std::strerror(errno));
        return false;
    }
    // The file is written even when the package has no registry block, so a script finds it in
    // either case; the note tells people why it is nearly empty.
    const bool any = std::any_of(contents.Entries.begin(), contents.Entries.end(), [](const PackageEntry& e) {
        return e.Kind == static_cast<uint8_t>(EntryKind::RegistryBlock);
    });
    if (!any) Note(output, "the package sets no registry values; " + c.RegPath + " holds only the file's first line");
    return true;
}

// inspect --json prints its own object; only a failure's is the common one.
int RunInspect(const CommandTables& c, CommandOutput& output)
{
    TakeOutputFlags(output, c.InspectQuiet, c.InspectJson);
    output.Fields = {{"package", JsonString(c.InspectPath)}};
    PackageContents contents;
    std::string error;
    const bool opened = OpenPackage(c.InspectPath, contents, error);
    // Closed straight after reading, on failure too, so the one call serves both ways out. The
    // entries and the extent read into contents are still used below, and the signature is read
    // through the path.
    ClosePackage(contents);
    if (!opened) return Finish(output, Fail(output, error));
    // The export comes before the listing, so a failed one ends the command with nothing printed
    // on standard output by inspect itself.
    if (!c.RegPath.empty() && !ExportRegistry(c, contents, output)) return Finish(output, FailureExit);
    const SignatureInfo signature = ReadSignatureInfo(c.InspectPath, contents.Extent);
    if (c.InspectJson) {
        std::cout << InspectJson(contents, signature);
    } else if (!c.InspectQuiet) {
        std::cout << InspectText(contents, signature);
    }
    return 0;
}

int RunVerify(const CommandTables& c, CommandOutput& output)
{
    TakeOutputFlags(output, c.VerifyLine.QuietOutput, c.VerifyLine.Json);
    output.Fields = {{"package", JsonString(c.VerifyPath)}};
    // The notes come before the scan and do not change the exit status: a make line with extra
    // options still verifies.
    for (const std::string& option : IgnoredByVerify(c.Verify))
        Note(output, "verify ignores " + option + " (a make option it does not need)");
    std::vector<FolderScan> olds;
    FolderScan fresh;
    std::string error;
    const MakeOptions& options = c.VerifyLine.Make;
    // The folders are scanned again as they are now, so a file changed since the package was made
    // shows up as a difference.
    if (!ScanVersions(options.OldFolders, options.NewFolder, options.Exclude, olds, fresh, error))
        return Finish(output, Fail(output, error));
    VerifyCounts counts;
    // This is the check that make runs on its temporary file before the rename; here it runs on a
    // finished package.
    if (!VerifyPackage(c.VerifyPath, olds, fresh, error, &counts)) return Finish(output, Fail(output, error));
    output.Fields = VerifyFields(c.VerifyPath, counts);
    // With --quiet or --json this line is left out, so that standard output holds nothing besides
    // the JSON object.
    if (!output.Quiet && !output.Json) {
        std::cout << c.VerifyPath << ": verified: " << Counted(counts.VersionsChecked, "old version") << ", "
                  << Counted(counts.Entries, "entry", "entries") << ", " << Counted(counts.ChainsDecoded, "chain")
                  << " decoded\n";
    }
    return Finish(output, 0);
}

int RunSign(const CommandTables& c, CommandOutput& output)
{
    TakeOutputFlags(output, c.SignQuiet, c.SignJson);
    output.Fields = {{"package", JsonString(c.SignPath)}};
    // Comes before SignPackage, so that an interrupt during signing goes through the same handler
    // as in make.
    InstallInterruptCleanup();
    std::string error;
    // Works on the package in its final place, where make signs a file that has not yet been
    // renamed. On failure error holds the reason and the fields set above stay as they are.
    if (!SignPackage(c.SignPath, c.SignLine, error)) return Finish(output, Fail(output, error));
    output.Fields = SignFields(c.SignPath);
    Tell(output, c.SignPath + ": signed");
    return Finish(output, 0);
}
}  // namespace

int main(int argc, char** argv)
{
    // Names and texts are UTF-8 throughout, on Windows too.
    PrepareConsole();
    // These strings own the text that argv points to from here on. They must not be changed or
    // moved after the pointers are taken, which is why the two loops are separate.
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    // The array ends with a null pointer as the original argv does; it is added after the
    // arguments and is not counted in argc.
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();

    // Made before parsing, so that usage errors already follow --json; the command that runs sets
    // the flags again from its parsed options.
    CommandOutput output = OutputBeforeParse(argc, argv);
    if (const int code = EarlyUsage(output, argc, argv); code >= 0) return code;
    CLI::App app{"Makes self-applying upgrade packages for installed Windows software, and inspects, verifies and "
                 "signs them.",
                 Program};
    // Set before the commands are added, because CLI11 hands the formatter to a subcommand when it
    // is created; set later, the help of the commands would not be wrapped.
    app.formatter(std::make_shared<WrappedHelp>());
    app.set_version_flag("-V,--version", std::string(Program) + " " QRV_BUILDER_VERSION);
    // Exactly one command must be given, so at most one of the parsed() tests at the end is true.
    app.require_subcommand(1);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.footer("Run 'qrvbuild COMMAND --help' for the options of a command.");

    CommandTables c;
    AddMakeCommand(app, c);
    AddInspectCommand(app, c);
    AddVerifyCommand(app, c);
    AddSignCommand(app, c);
    // The group is the heading under which --help lists the commands.
    for (CLI::App* command : {c.Make, c.Inspect, c.Verify, c.Sign}) command->group("Commands");

    // The manual page, for the build (not in --help).
    if (argc == 2 && std::string(argv[1]) == "--manpage") {
        // Printed after the commands are added, since the page is made from their definitions, and
        // before parsing, since --manpage is not an option CLI11 knows.
        std::cout << ManPage(app, std::string(Program) + " " QRV_BUILDER_VERSION);
        return 0;
    }
    int exitCode = 0;
    // Help and the version also make ParseLine return false, but they have printed their text and
    // must not be followed by a JSON object; just a usage error goes through Finish.
    if (!ParseLine(app, argc, argv, output, exitCode))
        return exitCode == UsageExit ? Finish(output, exitCode) : exitCode;
    if (c.Make->parsed()) return RunMake(c.MakeLine, output);
    if (c.Inspect->parsed()) return RunInspect(c, output);
    if (c.Sign->parsed()) return RunSign(c, output);
    if (c.Verify->parsed()) return RunVerify(c, output);
    return 0;
}
