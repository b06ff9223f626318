// qrvbuild: makes, inspects and verifies self-applying upgrade packages.
// The command line (GNU style, through CLI11) and the three commands.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "builder/embedded_stubs.h"
#include "builder/folder_scan.h"
#include "builder/package_inspect.h"
#include "builder/output_file.h"
#include "builder/package_make.h"
#include "builder/package_reading.h"
#include "builder/package_signing.h"
#include "builder/package_verify.h"
#include "builder/signature_info.h"

namespace {

// Parses the command line and hands the work to one of four commands, each a block in main that
// returns its own exit code. The options bind to local variables, which CLI11 fills during parsing
// and the blocks read afterwards. Exit code 0 means success, 1 a command that failed and 2 a wrong
// command line. Errors, warnings and the make summary go to stderr, while the dry-run listing, the
// inspection and the verify result go to stdout, so they can be piped.
constexpr const char* Program = "qrvbuild";
// Serves both the unknown-command check in main and CommandOf. A subcommand added to the parser
// must be added here too, or main refuses it before parsing starts.
constexpr const char* Commands[] = {"make", "inspect", "verify", "sign"};

// Folder of the running program, taken from the link Linux keeps for each process, so it does not
// depend on the current directory or on PATH. Without a readable link it falls back to ".", the
// current directory.
std::string OwnFolder()
{
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return ".";
    std::string folder(self, static_cast<size_t>(length));
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}

// A stub file for a builder that carries none: beside the program in the
// build tree (build/native/qrvbuild and build/win64/qrvstub.exe) or in the
// installed layout (bin/qrvbuild and share/qrvbuild/qrvstub-x64.exe).
std::string StubBeside(const std::string& arch)
{
    const std::string folder = OwnFolder();
    // The installed file wins over the build tree. From /opt/tool/bin with x64 this looks for
    // /opt/tool/bin/../share/qrvbuild/qrvstub-x64.exe.
    const std::string installed = folder + "/../share/qrvbuild/qrvstub-" + arch + ".exe";
    if (access(installed.c_str(), R_OK) == 0) return installed;
    // Returned without a test that the file exists, so getting a path back is no proof that there
    // is a stub.
    return folder + (arch == "x86" ? "/../win32/qrvstub.exe" : "/../win64/qrvstub.exe");
}

int Failure(const std::string& message)
{
    std::cerr << Program << ": " << message << "\n";
    return 1;
}

// The command the arguments name, for pointing at its --help.
std::string CommandOf(int argc, char** argv)
{
    // Takes the first argument that equals a command name, wherever it stands. The leading space
    // lets the caller append the result to the program name: "qrvbuild verify --help", or
    // "qrvbuild --help" when nothing matches.
    for (int i = 1; i < argc; ++i) {
        for (const char* command : Commands) {
            if (std::string(argv[i]) == command) return std::string(" ") + command;
        }
    }
    return "";
}

// Scans every old folder and then the new one with the same excludes. olds[i] belongs to
// oldFolders[i], so the order of the command line is kept. The first folder that fails ends the
// scan with its error, and the results are then incomplete.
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

// The signing options, the same on make and sign.
void AddSignOptions(CLI::App* command, SignOptions& sign)
{
    // CLI11 keeps a reference to each field, so sign must outlive the parsing; make passes
    // make.Sign and the sign command an object of its own. The values are only collected here: the
    // parser does not check combinations such as --cert without --key.
    const char* group = "Signing (Authenticode, through osslsigncode)";
    command->add_option("--pkcs12", sign.Pkcs12, "A PKCS#12 file with the signing key and its certificates")
        ->type_name("FILE.p12")
        ->group(group);
    command->add_option("--cert", sign.Certificate, "Or: the PEM certificate, with its chain, ...")
        ->type_name("FILE.pem")
        ->group(group);
    command->add_option("--key", sign.Key, "... and its PEM private key")->type_name("FILE.pem")->group(group);
    command->add_option("--password-file", sign.PasswordFile, "The key's password: the first line of FILE")
        ->type_name("FILE")
        ->group(group);
    command->add_option("--password-env", sign.PasswordEnv, "Or: the environment variable that holds it")
        ->type_name("NAME")
        ->group(group);
    command->add_option("--timestamp", sign.TimestampUrl, "An RFC 3161 timestamp server")->type_name("URL")->group(group);
    command->add_option("--name", sign.Name, "The program's name, shown by Windows")->type_name("TEXT")->group(group);
    command->add_option("--url", sign.Url, "The program's web page, shown by Windows")->type_name("URL")->group(group);
}

}  // namespace

int main(int argc, char** argv)
{
    // An unknown command is named as such (the parser would only say that a
    // command is required).
    if (argc > 1 && argv[1][0] != '-') {
        // An empty first argument lands here too, as its first character is not '-', and is
        // refused as unknown. Options placed first, such as --version, skip this test and go to
        // the parser.
        bool known = false;
        for (const char* command : Commands) known = known || std::string(argv[1]) == command;
        if (!known) {
            std::cerr << Program << ": unknown command '" << argv[1] << "' (the commands are make, inspect, "
                      << "verify and sign)\nTry '" << Program << " --help' for more information.\n";
            return 2;
        }
    }

    CLI::App app{"Makes self-applying upgrade packages for installed Windows software, and inspects and verifies "
                 "them.",
                 Program};
    // The space and the macro are joined at compile time, so QRV_BUILDER_VERSION must be defined
    // as a string literal.
    app.set_version_flag("--version", std::string(Program) + " " QRV_BUILDER_VERSION);
    // Exactly one command must be given, which is why just one of the blocks after parsing runs.
    app.require_subcommand(1);
    app.footer("Run 'qrvbuild COMMAND --help' for the options of a command.");

    // make
    MakeOptions make;
    // Stays empty when --arch is absent, which is not the same as an explicit x64: make.Arch then
    // names no architecture, and x64 is filled in only to pick the carried stub.
    std::string arch;
    std::string level = "default";
    bool quiet = false;
    CLI::App* makeCommand = app.add_subcommand("make", "Build OUT.exe: the applier stub with a package that upgrades "
                                                       "any of the old versions to the new one.");
    // A vector option takes several values after one --old and also adds up over repeats, keeping
    // the order given.
    makeCommand->add_option("--old", make.OldFolders,
                            "Folders holding old versions, oldest first: --old v1 v2 or --old v1 --old v2")
        ->required()
        ->type_name("DIR");
    makeCommand->add_option("--new", make.NewFolder, "The folder holding the new version")->required()->type_name("DIR");
    // Not marked as required, because --dry-run does without it; the make block tests for the pair
    // after parsing.
    makeCommand->add_option("-o,--output", make.OutputPath,
                            "The package to write (not inside an input folder; not needed with --dry-run)")
        ->type_name("OUT.exe");
    makeCommand->add_option("--stub", make.StubPath,
                            "An applier stub file to use instead of the one qrvbuild carries")
        ->type_name("PATH");
    makeCommand->add_option("--arch", arch,
                            "x64 (the default) or x86: which carried stub; with --stub, the stub must be built for it")
        ->type_name("x64|x86")
        ->check(CLI::IsMember({"x64", "x86"}).description(""));
    makeCommand->add_option("--description", make.DescriptionPath,
                            "UTF-8 text shown by the applier (at most 1002 bytes in Big5)")
        ->type_name("FILE");
    makeCommand->add_option("--backup-folder", make.BackupFolder,
                            "Sub-folder that keeps replaced files (default: BACKUP)")
        ->type_name("NAME");
    makeCommand->add_option("--target", make.Target,
                            "Where the software lives: user (default: the folder the user gives), windows, system or "
                            "registry:ROOT\\Key[:Value]")
        ->type_name("WHERE");
    // allow_extra_args(false) limits each occurrence to one file, so two need --registry a.reg
    // --registry b.reg. The pattern options below do the same, which keeps a following word from
    // being taken as another pattern.
    makeCommand->add_option("--registry", make.RegistryFiles,
                            "A .reg file whose values the package sets; repeatable. Every key with values in it must "
                            "already exist on the target machine (see Registry below)")
        ->type_name("FILE.reg")
        ->allow_extra_args(false);
    makeCommand->add_option("--registry-check", make.RegistryCheck,
                            "The value that must exist before registry values are set")
        ->type_name("ROOT\\Key:Value");
    makeCommand->add_option("--optional", make.Optional, "Patched files the upgrade may go without; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    // This --quiet takes a pattern and concerns the applier's warnings; the builder's own output
    // is silenced by -q or --quiet-output.
    makeCommand->add_option("--quiet", make.Quiet, "As --optional, without the applier's warning; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    makeCommand->add_option("--keep", make.Keep, "Old files not to retire; repeatable")->type_name("GLOB")
        ->allow_extra_args(false);
    makeCommand->add_option("--exclude", make.Exclude, "Files and folders to leave out everywhere; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    makeCommand->add_flag("--allow-retire-all", make.AllowRetireAll,
                          "Allow a package that retires all or most files of an old version");
    makeCommand->add_flag("--dry-run", make.DryRun,
                          "List what would be patched, added, retired and kept, with sizes; write nothing");
    makeCommand->add_flag("--no-times", make.NoTimes, "Store no file times (the applier leaves them alone)");
    makeCommand->add_flag("--stored", make.Stored, "Do not compress the payload");
    makeCommand->add_option("--level", level,
                            "Compression: fast (zlib), default (libdeflate, the default), max (zopfli)")
        ->type_name("fast|default|max")
        ->check(CLI::IsMember({"fast", "default", "max"}).description(""));
    makeCommand->add_flag("-q,--quiet-output", quiet, "Print nothing but errors (no progress, warnings or summary)");
    AddSignOptions(makeCommand, make.Sign);
    makeCommand->footer(
        "GLOB: * and ? within one name, ** across folders, case-insensitive. A pattern without / is tried on the "
        "file's name and on each folder above it; one with / on the relative path and its folder paths. A pattern "
        "that takes nothing is warned about.\n"
        "Registry: the applier opens keys and never creates them, so every [key] of a --registry file that has "
        "values must already exist on the target machine; a missing one makes the install fail and roll back. make "
        "and inspect list these keys. Set values only under keys the installed software made. hex(2) and hex(7) "
        "data of a \"Windows Registry Editor Version 5.00\" file are read as UTF-16LE in any file encoding and "
        "stored in Big5.\n"
        "Refused: an output inside an input folder or equal to an input file; a package retiring all or most files "
        "of an old version (without --allow-retire-all).\n"
        "Times are stored as local time of this machine: set TZ to the target's time zone if it differs.");

    // inspect
    std::string inspectPath;
    bool json = false;
    CLI::App* inspectCommand = app.add_subcommand("inspect", "Show what a package holds.");
    inspectCommand->add_option("FILE.exe", inspectPath, "The package")->required();
    inspectCommand->add_flag("--json", json, "Print JSON");

    // verify
    std::string verifyPath;
    std::vector<std::string> verifyOlds;
    std::string verifyNew;
    std::vector<std::string> verifyExcludes;
    std::vector<std::string> ignoredPatterns;
    CLI::App* verifyCommand = app.add_subcommand(
        "verify", "Decode every chain from every old version with the applier's decoder and compare with the new one.");
    verifyCommand->add_option("FILE.exe", verifyPath, "The package")->required();
    verifyCommand->add_option("--old", verifyOlds, "Folders holding old versions: --old v1 v2 or --old v1 --old v2")
        ->required()
        ->type_name("DIR");
    verifyCommand->add_option("--new", verifyNew, "The folder holding the new version")->required()->type_name("DIR");
    verifyCommand->add_option("--exclude", verifyExcludes, "As for make: files and folders the package leaves out")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    // Only parsed: ignoredPatterns is not read afterwards. Without these options, a make command
    // line reused for verify would stop with a parse error. --quiet takes a pattern here, as it
    // does for make.
    for (const char* option : {"--keep", "--optional", "--quiet"}) {
        verifyCommand->add_option(option, ignoredPatterns, "Accepted as for make; the package itself says what they did")
            ->type_name("GLOB")
            ->allow_extra_args(false);
    }
    verifyCommand->footer("The same --old, --new and --exclude as for make: a make command line with FILE.exe in "
                          "place of -o works here too.");

    // sign
    std::string signPath;
    SignOptions sign;
    CLI::App* signCommand = app.add_subcommand(
        "sign", "Sign a package with an Authenticode signature (replacing any it has), and check it.");
    signCommand->add_option("FILE.exe", signPath, "The package")->required();
    AddSignOptions(signCommand, sign);
    signCommand->footer("The password never goes on the command line: give a file or an environment variable. "
                        "The signed package must still read, its signature must cover the whole package, and "
                        "osslsigncode verify must accept it with the certificates given (and the system's); "
                        "otherwise the package is left as it was.");

    // The help and version exceptions derive from ParseError, so their handlers must come before
    // the one for it; otherwise a request for help would be reported as an error. app.exit prints
    // the text and gives the exit code.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Real errors get the program's own wording and a plain 2 in place of app.exit, whose
        // codes differ by kind of error.
        std::cerr << Program << ": " << e.what() << "\nTry '" << Program << CommandOf(argc, argv)
                  << " --help' for more information.\n";
        return 2;
    }

    if (makeCommand->parsed()) {
        if (make.OutputPath.empty() && !make.DryRun) {
            std::cerr << Program << ": -o OUT.exe is required (or --dry-run)\nTry '" << Program
                      << " make --help' for more information.\n";
            return 2;
        }
        make.Arch = arch;
        // A given --stub wins, and no carried stub is looked up. Otherwise the embedded image is
        // used, and only when that is empty, in a builder that carries none, does StubPath point
        // to a file beside the program.
        if (make.StubPath.empty()) {
            const std::string wanted = arch.empty() ? "x64" : arch;
            make.StubImage = EmbeddedStub(wanted);
            make.StubName = "the " + wanted + " stub carried by qrvbuild";
            if (make.StubImage.empty()) make.StubPath = StubBeside(wanted);
        }
        make.Level = level == "fast" ? CompressionLevel::Fast
                     : level == "max" ? CompressionLevel::Max
                                      : CompressionLevel::Default;
        make.Progress = !quiet;
        if (make.Sign.Requested() && make.DryRun) return Failure("--dry-run writes nothing to sign");
        InstallInterruptCleanup();
        MakeSummary summary;
        std::string error;
        if (!MakePackage(make, summary, error)) return Failure(error);
        // The listing is what --dry-run was asked for, so it is printed before the test of quiet
        // and appears even with -q.
        if (make.DryRun) std::cout << summary.Listing;
        // Errors have already been reported through Failure by now; -q drops only the warnings,
        // the key list and the summary below.
        if (quiet) return 0;
        for (const std::string& warning : summary.Warnings) std::cerr << Program << ": warning: " << warning << "\n";
        if (!summary.RequiredKeys.empty()) {
            std::cerr << Program << ": the install fails unless these registry keys exist on the target machine:\n";
            for (const std::string& key : summary.RequiredKeys) std::cerr << "  " << key << "\n";
        }
        // A dry run has written no package to sum up. The casts to long long make the sizes match
        // %lld whatever integer type the fields have.
        if (!make.DryRun) {
            std::fprintf(stderr,
                         "%s: %s: %lld bytes (payload %lld, %s stub); %d patched (%d variants), %d added, %d "
                         "removed, %d registry blocks; %d chains verified\n",
                         Program, make.OutputPath.c_str(), static_cast<long long>(summary.PackageSize),
                         static_cast<long long>(summary.PayloadSize), summary.StubArch.c_str(), summary.Patched,
                         summary.Variants, summary.Added, summary.Removed, summary.RegistryBlocks,
                         summary.Verified.ChainsDecoded);
        }
        return 0;
    }

    if (inspectCommand->parsed()) {
        PackageContents contents;
        std::string error;
        const bool opened = OpenPackage(inspectPath, contents, error);
        ClosePackage();
        if (!opened) return Failure(error);
        // Needs the extent that OpenPackage filled in, so it comes after the test of opened.
        const SignatureInfo signature = ReadSignatureInfo(inspectPath, contents.Extent);
        std::cout << (json ? InspectJson(contents, signature) : InspectText(contents, signature));
        return 0;
    }

    if (signCommand->parsed()) {
        InstallInterruptCleanup();
        std::string error;
        // Takes one path only, with no separate output, so the signed package ends up at signPath
        // itself.
        if (!SignPackage(signPath, sign, error)) return Failure(error);
        std::cerr << Program << ": " << signPath << ": signed\n";
        return 0;
    }

    if (verifyCommand->parsed()) {
        // The folders are scanned before the package is read, so a wrong folder is reported first.
        // verifyExcludes should match what make was given, or the scans hold files that the
        // package leaves out.
        std::vector<FolderScan> olds;
        FolderScan fresh;
        std::string error;
        if (!ScanVersions(verifyOlds, verifyNew, verifyExcludes, olds, fresh, error)) return Failure(error);
        VerifyCounts counts;
        if (!VerifyPackage(verifyPath, olds, fresh, error, &counts)) return Failure(error);
        std::cout << verifyPath << ": verified: " << counts.VersionsChecked << " old versions, " << counts.Entries
                  << " entries, " << counts.ChainsDecoded << " chains decoded\n";
        return 0;
    }
    // Each command's block returns and the parser insists on one command, so control does not get
    // here in practice.
    return 0;
}
