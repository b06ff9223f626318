// make's and sign's option tables (CLI11).
#include "builder/commands/command_options.h"

#include "builder/inputs/description_text.h"

#include <algorithm>

namespace {

// The folders and files make reads and writes, and where the software lives.
void AddInputOptions(CLI::App* command, MakeCommandLine& line)
{
    // CLI11 keeps references to the variables bound here and fills them when it parses, so line
    // must outlive the parsing. Options whose text needs no translation go straight into Make; the
    // others wait as strings in line until FinishMakeOptions.
    MakeOptions& make = line.Make;
    // A vector option takes several values after one name, which is why the help says that the
    // list ends at the next option. The repeatable options that turn this off take one value each
    // time.
    command->add_option("--old", make.OldFolders,
                        "Folders of the old versions, in any order (chained oldest first as their files suggest; "
                        "see --old-order): --old v1 v2 or --old v1 --old v2; the list ends at the next option")
        ->required()
        ->type_name("DIR");
    // IsMember refuses other words while parsing, so FinishMakeOptions can take whatever is not
    // "given" as auto. The empty description keeps CLI11 from listing the words a second time
    // beside the type name.
    command->add_option("--old-order", line.OldOrder,
                        "How the old versions are chained: auto (oldest first as their sizes and file times "
                        "suggest, with a warning when that is not the order given; the default) or given "
                        "(oldest first as --old lists them)")
        ->type_name("auto|given")
        ->check(CLI::IsMember({"auto", "given"}).description(""));
    command->add_option("--new", make.NewFolder, "The folder of the new version")->required()->type_name("DIR");
    command->add_option("-o,--output", make.OutputPath,
                        "The package to write (not inside an input folder; not needed with --dry-run)")
        ->type_name("OUT.exe");
    command->add_option("--stub", make.StubPath, "An applier stub built by this project, instead of the carried one")
        ->type_name("PATH");
    // line.Arch starts empty and gets no default here, so after parsing an empty string still
    // tells "not given" from a chosen x64.
    command->add_option("--arch", line.Arch,
                        "x64 (the default) or x86: which carried stub; with --stub, the stub must be built for it")
        ->type_name("x64|x86")
        ->check(CLI::IsMember({"x64", "x86"}).description(""));
    command->add_option("--elevation", line.Elevation,
                        "The rights the upgrade asks for: admin (administrator, the default: per-machine installs) "
                        "or user (those of whoever starts it: per-user installs)")
        ->type_name("admin|user")
        ->check(CLI::IsMember({"admin", "user"}).description(""));
    // The numbers in the text come from the constants, so the help follows when a limit changes.
    // The option itself checks no length.
    command->add_option("--description", make.DescriptionPath,
                        "UTF-8 text shown by the applier (at most " + std::to_string(MaxLongDescriptionBytes) +
                            " bytes in Big5; past " + std::to_string(MaxDescriptionBytes) +
                            ", appliers of the original format show the first " + std::to_string(MaxDescriptionBytes) +
                            ")")
        ->type_name("FILE");
    command->add_option("--publisher", make.Publisher,
                        "The vendor's name, shown in the applier's footer as a link to --publisher-url (at most " +
                            std::to_string(Extension::MaxPublisher) + " bytes in Big5)")
        ->type_name("NAME");
    // Parsing does not tie this to --publisher: either one alone gets through here.
    command->add_option("--publisher-url", make.PublisherLink,
                        "The vendor's web page that the footer opens: http:// or https://, a host, then only "
                        "letters, digits and - . _ ~ / ? # = + @ : (given with --publisher)")
        ->type_name("URL");
    command->add_option("--title", make.Title,
                        "The applier window's title (at most " + std::to_string(Extension::MaxTitle) +
                            " bytes in Big5)")
        ->type_name("TEXT");
    command->add_option("--backup-folder", make.BackupFolder,
                        "Sub-folder that keeps replaced and retired files (default: BACKUP)")
        ->type_name("NAME");
    command->add_option("--target", make.Target,
                        "Where the software lives: user (default: the folder the user gives), windows, system or "
                        "registry:ROOT\\Key[:Value]")
        ->type_name("WHERE");
    // One value for each --registry: "--registry a.reg b.reg" does not take b.reg as a second
    // file, it must be written "--registry a.reg --registry b.reg".
    command->add_option("--registry", make.RegistryFiles,
                        "A .reg file whose values the package sets; repeatable. Every key with values in it must "
                        "already exist on the target machine (see Registry below)")
        ->type_name("FILE.reg")
        ->allow_extra_args(false);
    command->add_option("--registry-check", make.RegistryCheck,
                        "The value that must exist before registry values are set")
        ->type_name("ROOT\\Key:Value");
}

// Which files the plan patches, skips, keeps or leaves out, and its checks.
void AddPlanOptions(CLI::App* command, MakeCommandLine& line)
{
    MakeOptions& make = line.Make;
    // The pattern options take one GLOB each time, so a word that follows the pattern is not
    // swallowed as another pattern.
    command->add_option("--optional", make.Optional, "Patched files the upgrade may go without; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    command->add_option("--silent-optional", make.SilentOptional,
                        "As --optional, without the applier's warning when one is skipped; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    // The old name of --silent-optional, easily taken for quiet output.
    command->add_option("--quiet", line.OldQuiet)->group("")->allow_extra_args(false);
    command->add_option("--keep", make.Keep, "Old files not to retire; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    command->add_option("--exclude", make.Exclude, "Files and folders to leave out everywhere; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    // Both ends are allowed: 3 and 240 pass, 2 and 241 are refused while parsing. The defaults in
    // the text are not set here, as they depend on --target.
    command->add_option("--install-folder-length", make.InstallFolderLength,
                        "The install folder's length in bytes, assumed for the path-length check (default 60; "
                        "10 and 19 for --target windows and system)")
        ->type_name("N")
        ->check(CLI::Range(3, 240).description(""));
    // The range limits N itself, both ends included; the paths are not looked at while parsing.
    command->add_option("--max-path", make.MaxPath,
                        "Refuse a package whose longest full path on the target passes N bytes (without it: "
                        "warn past Windows' 259)")
        ->type_name("N")
        ->check(CLI::Range(20, 32767).description(""));
    command->add_flag("--allow-retire-all", make.AllowRetireAll,
                      "Allow a package that retires all or most files of an old version");
}

// Dry run, times and transform go straight into Make. Payload, stored and level stay in line,
// because FinishMakeOptions has to turn them into enum values.
void AddOutputOptions(CLI::App* command, MakeCommandLine& line)
{
    MakeOptions& make = line.Make;
    command->add_flag("--dry-run", make.DryRun,
                      "List what would be patched, added, retired and kept, with sizes; write nothing");
    command->add_flag("--no-times", make.NoTimes, "Store no file times (the applier leaves them alone)");
    command->add_option("--payload", line.Payload,
                        "How the payload is held: auto (the smaller of lzma and deflate, the default), lzma, "
                        "deflate (readable by appliers older than lzma payloads) or stored")
        ->type_name("auto|lzma|deflate|stored")
        ->check(CLI::IsMember({"auto", "lzma", "deflate", "stored"}).description(""));
    // Kept as a flag of its own, not as a value of --payload, so both can be given;
    // FinishMakeOptions then lets this one win.
    command->add_flag("--stored", line.Stored, "The same as --payload stored");
    command->add_flag("--no-transform", make.NoTransform,
                      "Patch executables byte for byte, without the reference transform (a faster make, "
                      "larger packages of programs)");
    command->add_option("--level", line.Level,
                        "Effort: fast (one encode, a quick .xz stream), default (the default), max (slowest: more candidates and zopfli, "
                        "never a larger package than default)")
        ->type_name("fast|default|max")
        ->check(CLI::IsMember({"fast", "default", "max"}).description(""));
    // The long name of this flag is --quiet-output, as --quiet is already taken by the old pattern
    // option on the same command, and CLI11 refuses a name added twice.
    AddQuietOption(command, line.QuietOutput);
    AddJsonOption(command, line.Json);
}

}  // namespace

// All four tables land on one command, so a name may occur only once across them. The signing
// options fill Make.Sign, the same structure that AddSignOptions fills for a command without the
// make options.
void AddMakeOptions(CLI::App* command, MakeCommandLine& line)
{
    AddInputOptions(command, line);
    AddPlanOptions(command, line);
    AddOutputOptions(command, line);
    AddSignOptions(command, line.Make.Sign);
}

// No option here is required or excludes another, so parsing accepts any mix, such as --pkcs12
// together with --cert.
void AddSignOptions(CLI::App* command, SignOptions& sign)
{
    // CLI11 gathers options under a heading by this exact text, so each option below must carry
    // the same string or it would appear under another heading.
    const char* group = "Signing (Authenticode: osslsigncode; on Windows, signtool's command)";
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
    // This takes the variable's name, not the password, so the password does not appear on the
    // command line.
    command->add_option("--password-env", sign.PasswordEnv, "Or: the environment variable that holds it")
        ->type_name("NAME")
        ->group(group);
    command->add_option("--timestamp", sign.TimestampUrl, "An RFC 3161 timestamp server")
        ->type_name("URL")
        ->group(group);
    command->add_option("--name", sign.Name, "The program's name, shown by Windows")->type_name("TEXT")->group(group);
    command->add_option("--url", sign.Url, "The program's web page, shown by Windows")->type_name("URL")->group(group);
}

void AddQuietOption(CLI::App* command, bool& quiet)
{
    command->add_flag("-q,--quiet-output", quiet,
                      "Print nothing but errors: no progress, warnings, notes, summary or results (but the "
                      "object that --json asks for)");
}

void AddJsonOption(CLI::App* command, bool& json)
{
    command->add_flag("--json", json,
                      "Print one JSON object on standard output: what was made or checked, sizes, warnings, "
                      "and on a failure the error (the exit code is the same)");
}

// Goes by what was really given on the command line, so call it after parsing. For "--old a --new
// b --level max -q" it returns only "--level": -q is found under its long name, --quiet-output,
// which VerifyTakes lists.
std::vector<std::string> IgnoredByVerify(const CLI::App* command)
{
    std::vector<std::string> ignored;
    for (const CLI::Option* option : command->get_options()) {
        // Leaves out options that were not given, positional arguments, and options with no long
        // name; the last test also makes front() below valid.
        if (option->count() == 0 || option->get_positional() || option->get_lnames().empty()) continue;
        // CLI11 holds long names without their dashes, while VerifyTakes has them, so they are put
        // back before comparing.
        const std::string name = "--" + option->get_lnames().front();
        if (name == "--help") continue;
        // name is a std::string, so each comparison is by text and not by pointer.
        if (std::find(std::begin(VerifyTakes), std::end(VerifyTakes), name) == std::end(VerifyTakes))
            ignored.push_back(name);
    }
    return ignored;
}

// Call it once, after parsing: earlier it would see only the defaults, and a second call would
// append the old --quiet patterns again.
std::string FinishMakeOptions(MakeCommandLine& line)
{
    MakeOptions& make = line.Make;
    make.Arch = line.Arch;
    make.Elevation = line.Elevation == "user" ? StubElevation::User : StubElevation::Admin;
    // The words were checked while parsing, so what is neither fast nor max here is default.
    make.Level = line.Level == "fast" ? CompressionLevel::Fast
                 : line.Level == "max" ? CompressionLevel::Max
                                       : CompressionLevel::Default;
    make.Progress = !line.QuietOutput;
    make.OldOrderGiven = line.OldOrder == "given";
    // --stored is tested first and so beats --payload: "--stored --payload lzma" gives Stored.
    make.Payload = line.Stored || line.Payload == "stored" ? PayloadChoice::Stored
                   : line.Payload == "lzma"                ? PayloadChoice::Lzma
                   : line.Payload == "deflate"             ? PayloadChoice::Deflate
                                                           : PayloadChoice::Auto;
    // Everything else is already folded in by now, so returning early skips only the old patterns
    // and their note.
    if (line.OldQuiet.empty()) return {};
    // Added behind the --silent-optional patterns, so both names can be used in one command and
    // neither list replaces the other.
    make.SilentOptional.insert(make.SilentOptional.end(), line.OldQuiet.begin(), line.OldQuiet.end());
    return "--quiet GLOB is now called --silent-optional GLOB (-q is quiet output); the old name will go in a "
           "later release";
}
