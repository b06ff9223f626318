// qrvbuild: makes, inspects and verifies self-applying upgrade packages.
// The command line (GNU style, through CLI11) and the three commands.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "builder/folder_scan.h"
#include "builder/package_inspect.h"
#include "builder/package_make.h"
#include "builder/package_reading.h"
#include "builder/package_verify.h"

namespace {

constexpr const char* Program = "qrvbuild";

// The stub of the same build tree: build/native/qrvbuild next to
// build/win64/qrvstub.exe and build/win32/qrvstub.exe.
std::string DefaultStub(const std::string& arch)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = ".";
    if (length > 0) {
        folder.assign(self, static_cast<size_t>(length));
        folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    }
    return folder + (arch == "x86" ? "/../win32/qrvstub.exe" : "/../win64/qrvstub.exe");
}

int Failure(const std::string& message)
{
    std::cerr << Program << ": " << message << "\n";
    return 1;
}

bool ScanVersions(const std::vector<std::string>& oldFolders, const std::string& newFolder,
                  std::vector<FolderScan>& olds, FolderScan& fresh, std::string& error)
{
    olds.resize(oldFolders.size());
    for (size_t i = 0; i < oldFolders.size(); ++i) {
        if (!ScanFolder(oldFolders[i], {}, olds[i], error)) return false;
    }
    return ScanFolder(newFolder, {}, fresh, error);
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Makes self-applying upgrade packages for installed Windows software, and inspects and verifies "
                 "them.",
                 Program};
    app.set_version_flag("--version", std::string(Program) + " " QRV_BUILDER_VERSION);
    app.require_subcommand(1);

    // make
    MakeOptions make;
    std::string arch = "x64";
    std::string level = "default";
    CLI::App* makeCommand = app.add_subcommand("make", "Build OUT.exe: the applier stub with a package that upgrades "
                                                       "any of the old versions to the new one.");
    makeCommand->add_option("--old", make.OldFolders, "A folder holding an old version; repeat, oldest first")
        ->required()
        ->type_name("DIR")
        ->allow_extra_args(false);
    makeCommand->add_option("--new", make.NewFolder, "The folder holding the new version")->required()->type_name("DIR");
    makeCommand->add_option("-o,--output", make.OutputPath, "The package to write")->required()->type_name("OUT.exe");
    makeCommand->add_option("--stub", make.StubPath,
                            "The applier stub (default: ../win64/qrvstub.exe beside this program, or ../win32 with "
                            "--arch x86)")
        ->type_name("PATH");
    makeCommand->add_option("--arch", arch, "Which default stub: x64 or x86")->check(CLI::IsMember({"x64", "x86"}));
    makeCommand->add_option("--description", make.DescriptionPath,
                            "UTF-8 text shown by the applier (at most 1002 bytes in Big5)")
        ->type_name("FILE");
    makeCommand->add_option("--backup-folder", make.BackupFolder, "Sub-folder that keeps replaced files")
        ->capture_default_str()
        ->type_name("NAME");
    makeCommand->add_option("--target", make.Target,
                            "Where the software lives: user, windows, system or registry:ROOT\\Key[:Value]")
        ->capture_default_str()
        ->type_name("WHERE");
    makeCommand->add_option("--registry", make.RegistryFiles, "A .reg file whose values the package sets; repeatable")
        ->type_name("FILE.reg")
        ->allow_extra_args(false);
    makeCommand->add_option("--registry-check", make.RegistryCheck,
                            "The value that must exist before registry values are set")
        ->type_name("ROOT\\Key:Value");
    makeCommand->add_option("--optional", make.Optional, "Patched files the upgrade may go without; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    makeCommand->add_option("--quiet", make.Quiet, "As --optional, without the applier's warning; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    makeCommand->add_option("--keep", make.Keep, "Old files not to retire; repeatable")->type_name("GLOB")
        ->allow_extra_args(false);
    makeCommand->add_option("--exclude", make.Exclude, "Files and folders to leave out everywhere; repeatable")
        ->type_name("GLOB")
        ->allow_extra_args(false);
    makeCommand->add_flag("--no-times", make.NoTimes, "Store no file times (the applier leaves them alone)");
    makeCommand->add_flag("--stored", make.Stored, "Do not compress the payload");
    makeCommand->add_option("--level", level, "Compression: fast (zlib), default (libdeflate), max (zopfli)")
        ->capture_default_str()
        ->check(CLI::IsMember({"fast", "default", "max"}));
    makeCommand->footer(
        "GLOB: * and ? within one name, ** across folders, case-insensitive. A pattern without / is tried on the "
        "file's name and on each folder above it; one with / on the relative path and its folder paths.\n"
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
    CLI::App* verifyCommand = app.add_subcommand(
        "verify", "Decode every chain from every old version with the applier's decoder and compare with the new one.");
    verifyCommand->add_option("FILE.exe", verifyPath, "The package")->required();
    verifyCommand->add_option("--old", verifyOlds, "A folder holding an old version; repeat")
        ->required()
        ->type_name("DIR")
        ->allow_extra_args(false);
    verifyCommand->add_option("--new", verifyNew, "The folder holding the new version")->required()->type_name("DIR");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << Program << ": " << e.what() << "\nTry '" << Program << " --help' for more information.\n";
        return 2;
    }

    if (makeCommand->parsed()) {
        if (make.StubPath.empty()) make.StubPath = DefaultStub(arch);
        make.Level = level == "fast" ? CompressionLevel::Fast
                     : level == "max" ? CompressionLevel::Max
                                      : CompressionLevel::Default;
        make.Progress = true;
        InstallInterruptCleanup();
        MakeSummary summary;
        std::string error;
        if (!MakePackage(make, summary, error)) return Failure(error);
        if (isatty(STDERR_FILENO) == 1) {
            std::fprintf(stderr,
                         "%s: %s: %lld bytes (payload %lld); %d patched (%d variants), %d added, %d removed, "
                         "%d registry blocks; %d chains verified\n",
                         Program, make.OutputPath.c_str(), static_cast<long long>(summary.PackageSize),
                         static_cast<long long>(summary.PayloadSize), summary.Patched, summary.Variants, summary.Added,
                         summary.Removed, summary.RegistryBlocks, summary.Verified.ChainsDecoded);
        }
        return 0;
    }

    if (inspectCommand->parsed()) {
        PackageContents contents;
        std::string error;
        const bool opened = OpenPackage(inspectPath, contents, error);
        ClosePackage();
        if (!opened) return Failure(error);
        std::cout << (json ? InspectJson(contents) : InspectText(contents));
        return 0;
    }

    if (verifyCommand->parsed()) {
        std::vector<FolderScan> olds;
        FolderScan fresh;
        std::string error;
        if (!ScanVersions(verifyOlds, verifyNew, olds, fresh, error)) return Failure(error);
        VerifyCounts counts;
        if (!VerifyPackage(verifyPath, olds, fresh, error, &counts)) return Failure(error);
        std::cout << verifyPath << ": verified: " << counts.VersionsChecked << " old versions, " << counts.Entries
                  << " entries, " << counts.ChainsDecoded << " chains decoded\n";
        return 0;
    }
    return 0;
}
