// The make pipeline: check the inputs, scan, plan, encode into the payload,
// frame, write under a temporary name, verify with the applier's code,
// rename.
#include "builder/commands/package_make.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "builder/inputs/description_text.h"
#include "builder/inputs/folder_rules.h"
#include "builder/inputs/folder_scan.h"
#include "builder/inputs/folder_target.h"
#include "builder/inputs/make_checks.h"
#include "builder/inputs/memory_need.h"
#include "builder/name_conversion.h"
#include "builder/commands/output_file.h"
#include "builder/writing/package_writer.h"
#include "builder/inputs/path_length.h"
#include "builder/commands/payload_assembly.h"
#include "builder/commands/plan_listing.h"
#include "builder/commands/progress_bar.h"
#include "builder/record_writer.h"
#include "builder/registry_file.h"
#include "builder/stub_image.h"
#include "package/container_format.h"
#include "package/entry_names.h"
#include "package/package_extent.h"
#include "package/stub_format.h"

namespace {

// The bytes are taken as they are, with no change of line endings or encoding; that is left to the
// parser of each text.
bool ReadText(const std::string& path, std::string& text, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// The stub must be the bare applier of this project, marked as such: a stub
// that already carries a package would hide that package's bytes inside the
// new one's image.
bool CheckStub(const std::string& path, std::span<const uint8_t> stub, std::string& error)
{
    // The size is tested first, so an empty or one-byte stub is refused before its bytes are read.
    if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') {
        error = path + ": not a Windows program (the applier stub is wanted; see --stub and --arch)";
        return false;
    }
    // The mark is searched for in the whole image, as its place is not fixed.
    const std::string_view image(reinterpret_cast<const char*>(stub.data()), stub.size());
    if (image.find(std::string_view(StubMark::Text, StubMark::Size)) == std::string_view::npos) {
        error = path + ": is not an applier stub of this project (it lacks the stub's mark); give the qrvstub.exe "
                       "of a build, or leave out --stub to use the stub qrvbuild carries";
        return false;
    }
    if (ImageHasSignature(stub)) {
        error = path + ": is signed; give the unsigned applier stub, and sign the package once it is made "
                       "(qrvbuild sign)";
        return false;
    }
    // A package's trailer begins with the distance from the end of the file back to the
    // container's magic. The distance is checked against both bounds before it is used: with a
    // stub of 1000 bytes, a distance of 1200 would make the subtraction below wrap round.
    if (stub.size() >= static_cast<size_t>(Container::MinDistance)) {
        const uint32_t distance = Container::LoadLe32(&stub[stub.size() - Container::TrailerSize]);
        if (distance >= static_cast<uint32_t>(Container::MinDistance) && distance <= stub.size() &&
            std::memcmp(&stub[stub.size() - distance], Container::Magic, Container::MagicSize) == 0) {
            error = path + ": already carries a package; give the applier stub without one";
            return false;
        }
    }
    return true;
}

// olds[i] always belongs to OldFolders[i]; the plan and the verification are given the scans in
// this order. The first folder that cannot be scanned ends the work, with the reason in error.
bool ScanAll(const MakeOptions& options, std::vector<FolderScan>& olds, FolderScan& fresh, std::string& error)
{
    olds.resize(options.OldFolders.size());
    for (size_t i = 0; i < options.OldFolders.size(); ++i) {
        if (!ScanFolder(options.OldFolders[i], options.Exclude, olds[i], error)) return false;
    }
    return ScanFolder(options.NewFolder, options.Exclude, fresh, error);
}

// Makes one block body for each --registry file, all with the same check value. Notes on keys
// without values go to warnings, and the keys that must exist on the target machine are collected
// over all files in requiredKeys.
bool RegistryBodies(const MakeOptions& options, const FolderRecord& folder,
                    std::vector<std::vector<uint8_t>>& bodies, std::vector<std::string>& requiredKeys,
                    std::vector<std::string>& warnings, std::string& error)
{
    if (options.RegistryFiles.empty()) {
        if (!options.RegistryCheck.empty()) {
            error = "--registry-check is given but no --registry file";
            return false;
        }
        return true;
    }
    RegistryValueName check;
    if (!options.RegistryCheck.empty()) {
        std::string why;
        if (!ParseRegistryValue(options.RegistryCheck, check, why)) {
            error = "--registry-check: " + why;
            return false;
        }
    } else if (folder.Kind == FolderKind::RegistryValue) {
        // Without --registry-check, a target that is itself found through a registry value
        // supplies the check: that value must exist anyway for the folder to be found.
        check = {folder.RootKey, folder.SubKey, folder.ValueName};
    } else {
        error = "--registry needs --registry-check ROOT\\Key:Value, the value that must exist (such as the "
                "install path) before the package changes anything";
        return false;
    }
    for (const std::string& path : options.RegistryFiles) {
        std::string text;
        if (!ReadText(path, text, error)) return false;
        std::vector<RegistryKey> keys;
        std::string why;
        if (!ParseRegistryFile(text, keys, why)) {
            error = path + ": " + why;
            return false;
        }
        // The body is made from all parsed keys, including those without values; the loop after it
        // just reports these.
        bodies.push_back(RegistryBlockBody(check, keys));
        for (const RegistryKey& key : keys) {
            if (!key.Values.empty()) continue;
            std::string shown;
            // Key names are held in Big5 and messages are UTF-8. A name that cannot be converted
            // is shown with its raw bytes, so that the warning is not lost.
            if (!Big5ToUtf8(key.SubKey, shown)) shown = key.SubKey;
            warnings.push_back(path + ": [" + RootKeyName(key.Root) + "\\" + shown +
                               "] has no values and is left out: a package sets values of keys that exist, and "
                               "never makes a key");
        }
        for (const std::string& key : KeysThatMustExist(keys)) {
            std::string shown;
            if (!Big5ToUtf8(key, shown)) shown = key;
            // Two files, or two keys of one file, may need the same key. It is listed once, at the
            // place where it was first met.
            if (std::find(requiredKeys.begin(), requiredKeys.end(), shown) == requiredKeys.end())
                requiredKeys.push_back(shown);
        }
    }
    return true;
}

}  // namespace

// Returns false with the reason in error at the first step that fails. The steps go from cheap to
// costly: options and small files first, then the scan and the plan, then the encoding. The
// temporary file is owned by pending, so each early return after the claim also removes it.
bool MakePackage(const MakeOptions& options, MakeSummary& summary, std::string& error)
{
    summary = MakeSummary{};
    if (options.OldFolders.empty()) {
        error = "at least one --old folder is needed";
        return false;
    }

    // Everything the command line names is checked before the long work.
    std::vector<uint8_t> stubFile;
    // A view, not a copy: it shows either the image carried by the program or stubFile. stubFile
    // has to stay alive and unchanged until FramePackage has used the stub.
    std::span<const uint8_t> stub = options.StubImage;
    const std::string stubName = options.StubPath.empty() ? options.StubName : options.StubPath;
    if (!options.StubPath.empty()) {
        if (!ReadWholeFile(options.StubPath, stubFile)) {
            error = options.StubPath + ": the applier stub cannot be read: " + std::strerror(errno) +
                    " (see --stub and --arch)";
            return false;
        }
        // The view is taken after the read, because filling the vector may move its storage.
        stub = stubFile;
    }
    if (!CheckStub(stubName, stub, error)) return false;
    // The architecture is read from the stub's own image; --arch is then just compared with it. So
    // --arch x86 together with an x64 file given by --stub is refused here.
    const StubArch arch = StubArchOf(stub);
    summary.StubArch = StubArchName(arch);
    if (!options.Arch.empty() && options.Arch != StubArchName(arch)) {
        error = "--arch " + options.Arch + ": the stub " + stubName + " is " + StubArchDescription(arch);
        return false;
    }
    // A dry run writes nothing and may have no output path at all, so there is nothing to compare
    // with the inputs.
    if (!options.DryRun) {
        std::vector<std::string> inputFolders = options.OldFolders;
        inputFolders.push_back(options.NewFolder);
        std::vector<std::string> inputFiles = options.RegistryFiles;
        inputFiles.push_back(options.StubPath);
        inputFiles.push_back(options.DescriptionPath);
        if (!CheckOutputPath(options.OutputPath, inputFolders, inputFiles, error)) return false;
    }
    FolderRecord folder;
    if (!ParseTarget(options.Target, folder, error)) return false;
    std::string backupFolder;
    {
        std::string why;
        // The backslash is looked for in the converted name, the form that goes into the package.
        // why stays empty when the option is empty or the name has more than one part, and the
        // message then falls back to "must be one folder name".
        if (options.BackupFolder.empty() || !PackageNameOf(options.BackupFolder, backupFolder, why) ||
            backupFolder.find('\\') != std::string::npos) {
            error = "--backup-folder \"" + options.BackupFolder + "\": " +
                    (why.empty() ? "must be one folder name" : why);
            return false;
        }
        if (IsReservedBackupFolderName(backupFolder)) {
            error = "--backup-folder \"" + options.BackupFolder +
                    "\": the applier keeps this name for its own files (PATCH<n>.TMP, QRVTMP1.TMP, QRVTMP2.TMP, "
                    "QRVOLD.TMP, QRVJRNL.TMP)";
            return false;
        }
    }
    std::string description;
    // Without a description file the description stays empty, which is not an error.
    if (!options.DescriptionPath.empty()) {
        std::string text;
        std::string why;
        if (!ReadText(options.DescriptionPath, text, error)) return false;
        if (!DescriptionOf(text, description, why)) {
            error = options.DescriptionPath + ": " + why;
            return false;
        }
    }
    std::vector<std::vector<uint8_t>> registryBodies;
    std::vector<std::string> registryWarnings;
    // Needs the parsed target, whose registry value may serve as the check. The warnings are kept
    // aside until the other warnings are known, because summary.Warnings is assigned as a whole
    // further down.
    if (!RegistryBodies(options, folder, registryBodies, summary.RequiredKeys, registryWarnings, error)) return false;

    // The output's place is taken now: an unwritable folder is found before
    // the scan, and a failure later removes what was taken.
    std::unique_ptr<PendingFile> pending;
    // Signing options are checked before the output is claimed, so that a bad one is refused
    // without creating a file.
    if (options.Sign.Requested() && !CheckSignOptions(options.Sign, error)) return false;
    if (!options.DryRun && !ClaimOutput(options.OutputPath, pending, error)) return false;

    ProgressBar bar;
    StartProgress(bar, options.Progress);
    // The progress line is cleared on every way out, before any message.
    struct BarCloser {
        // The closer is declared after bar and so is destroyed before it; the reference is still
        // valid when EndProgress runs.
        ProgressBar& Bar;
        ~BarCloser() { EndProgress(Bar); }
    } closer{bar};

    ShowProgress(bar, "scanning", "");
    std::vector<FolderScan> olds;
    FolderScan fresh;
    if (!ScanAll(options, olds, fresh, error)) return false;
    PlanOptions planOptions;
    planOptions.Optional = options.Optional;
    planOptions.SilentOptional = options.SilentOptional;
    planOptions.Keep = options.Keep;
    planOptions.BackupFolderKey = FoldCase(options.BackupFolder);
    std::vector<PlannedEntry> plan;
    // From here on, plan describes the whole package: the checks, the listing, the memory estimate
    // and the encoding all work from it.
    if (!PlanEntries(olds, fresh, planOptions, plan, error)) return false;
    // Compared after planning, because it is the name in the package that would clash with the
    // applier's files, not the path on this machine. Just the files that are in the plan count.
    for (const PlannedEntry& planned : plan) {
        if (IsReservedEntryName(planned.Name, backupFolder)) {
            error = planned.Path + ": the applier keeps this name for its own files (PATCH<n>.TMP, QRVTMP1.TMP, "
                    "QRVTMP2.TMP, QRVOLD.TMP, QRVJRNL.TMP at the top, or the backup folder); leave it out with "
                    "--exclude or choose another --backup-folder";
            return false;
        }
    }
    // --allow-retire-all skips this check alone; the checks after it still apply.
    if (!options.AllowRetireAll && !CheckRetirement(olds, plan, error)) return false;
    if (!CheckPayloadSize(plan, error)) return false;
    PathLengthCheck pathCheck;
    pathCheck.MaxPath = options.MaxPath;
    // C:\Windows and C:\Windows\System32 (or SysWOW64) where the target says so.
    pathCheck.InstallFolderLength = options.InstallFolderLength > 0          ? options.InstallFolderLength
                                    : folder.Kind == FolderKind::WindowsFolder ? 10
                                    : folder.Kind == FolderKind::SystemFolder  ? 19
                                                                               : DefaultInstallFolderLength;
    std::string pathWarning;
    // The result is held back while the warnings are gathered and shown. error is already filled
    // at this point, so nothing before the return below may write to it.
    const bool pathsFit = CheckPathLength(plan, backupFolder, pathCheck, pathWarning, error);
    // This assignment starts the list and the other sources are appended to it, so it has to come
    // first.
    summary.Warnings = UnusedPatterns({options.Optional, options.SilentOptional, options.Keep, options.Exclude}, olds,
                                      fresh, plan);
    summary.Warnings.insert(summary.Warnings.end(), registryWarnings.begin(), registryWarnings.end());
    if (!pathWarning.empty()) summary.Warnings.push_back(pathWarning);
    for (std::string& warning : EmptyFolderWarnings(olds, fresh, plan)) summary.Warnings.push_back(std::move(warning));
    if (plan.empty() && registryBodies.empty())
        summary.Warnings.push_back("the new version equals every old version: the package has nothing to do");
    if (options.Warn && !summary.Warnings.empty()) {
        // Clears the progress line before the warnings are printed, or they would be written onto
        // it. BarCloser calls the same function again on the way out.
        EndProgress(bar);
        for (const std::string& warning : summary.Warnings) options.Warn(warning);
    }
    // Refused only now, so that the warnings are seen too.
    if (!pathsFit) return false;
    // The estimate is recorded for a dry run too, which prints it; too little memory refuses just
    // a real run.
    summary.MemoryNeed = EstimateMemoryNeed(plan).Bytes;
    if (!options.DryRun && !CheckMemoryNeed(plan, error)) return false;
    if (options.DryRun) {
        // A dry run ends here. It has claimed no output and encoded nothing, so the sizes and the
        // verification counts in the summary stay at their initial values.
        summary.Listing = PlanListing(plan, olds, fresh, options.Keep);
        for (const PlannedEntry& planned : plan) {
            // Each comparison adds 0 or 1 to its count.
            summary.Patched += planned.Kind == PlanKind::Patched;
            summary.Added += planned.Kind == PlanKind::Added;
            summary.Retired += planned.Kind == PlanKind::Retired;
        }
        summary.RegistryBlocks = static_cast<int>(registryBodies.size());
        return true;
    }

    // The work, by bytes: every variant's target is encoded, every added
    // file copied.
    for (const PlannedEntry& planned : plan) {
        if (planned.Kind == PlanKind::Added) bar.BytesTotal += planned.New->Size;
        if (planned.Kind != PlanKind::Patched) continue;
        // Each step of a chain encodes the version after it, and the last step encodes the new
        // file. With old versions of 10 and 20 MiB and a new file of 30 MiB, the steps count 20
        // and 30, so 50 MiB are added. The size of the first version is not counted, as nothing is
        // encoded into it.
        for (size_t i = 0; i < planned.Chain.size(); ++i)
            bar.BytesTotal += i + 1 == planned.Chain.size() ? planned.New->Size : planned.Chain[i + 1]->Size;
    }

    AssembledPayload payload;
    if (!AssemblePayload(plan, options, folder, backupFolder, description, registryBodies, bar, payload, summary,
                         error)) {
        return false;
    }
    summary.PayloadSize = static_cast<int64_t>(payload.Bytes.size());

    // The shift by 20 turns bytes into whole MiB, rounded down: 5500000 bytes are shown as 5.
    ShowProgress(bar, "compressing", std::to_string(payload.Bytes.size() >> 20) + " MiB of payload");
    std::vector<uint8_t> package;
    const bool built = FramePackage(options, stub, payload, description, package, error);
    // Swapping with an empty vector gives the memory back, where clear would keep it reserved. The
    // payload's size was recorded above because it is gone after this.
    ByteVector().swap(payload.Bytes);
    if (!built) return false;
    summary.PackageSize = static_cast<int64_t>(package.size());

    // Written under a name of its own beside the output, verified there and
    // only then renamed, so a failure never leaves a package behind.
    const bool written = WritePending(*pending, package, options.OutputPath, error);
    // The package is on disk now, and its buffer is released before the verification, which needs
    // memory for decoding. The result of the write is tested after that, so the buffer goes in
    // either case.
    std::vector<uint8_t>().swap(package);
    if (!written) return false;
    ShowProgress(bar, "verifying", options.OutputPath);
    std::string why;
    // Reads the file back from disk and compares it with the same scans that the plan was made
    // from, so a mistake in encoding, framing or writing shows up before the output gets its name.
    if (!VerifyPackage(pending->Path(), olds, fresh, why, &summary.Verified)) {
        error = "verification failed, no package written: " + why;
        return false;
    }
    if (options.Sign.Requested()) {
        ShowProgress(bar, "signing", options.OutputPath);
        // Signing works on the temporary file as well: if it fails, a package that was at the
        // output path before is still there, untouched.
        if (!SignPackage(pending->Path(), options.Sign, why)) {
            error = options.OutputPath + ": signing failed, no package written: " + why;
            return false;
        }
        struct stat info {};
        // The signature changes the size of the file. If stat fails, the size from before signing
        // stays in the summary, and the package is still kept.
        if (stat(pending->Path().c_str(), &info) == 0) summary.PackageSize = info.st_size;
    }
    // The rename comes last. Up to here each return leaves pending unkept, and its destructor
    // removes the file.
    return KeepAs(*pending, options.OutputPath, error);
}
