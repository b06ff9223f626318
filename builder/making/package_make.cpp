// The make pipeline: check the inputs, scan, plan, encode into the payload,
// frame, write under a temporary name, verify with the applier's code,
// rename.
#include "builder/making/package_make.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "builder/inputs/branding_text.h"
#include "builder/inputs/description_text.h"
#include "builder/inputs/folder_rules.h"
#include "builder/inputs/folder_scan.h"
#include "builder/inputs/folder_target.h"
#include "builder/inputs/make_checks.h"
#include "builder/inputs/program_files.h"
#include "builder/inputs/memory_need.h"
#include "builder/names/name_conversion.h"
#include "builder/system/host_files.h"
#include "builder/writing/output_file.h"
#include "builder/writing/package_writer.h"
#include "builder/inputs/path_length.h"
#include "builder/inputs/text_file.h"
#include "builder/inputs/version_order.h"
#include "builder/making/payload_assembly.h"
#include "builder/making/plan_listing.h"
#include "builder/making/progress_bar.h"
#include "builder/writing/record_writer.h"
#include "builder/inputs/registry_blocks.h"
#include "builder/reading/stub_image.h"
#include "package/container_format.h"
#include "package/entry_names.h"
#include "package/package_extent.h"
#include "package/stub_format.h"

namespace {

// The stub must be the bare applier of this project, marked as such: a stub
// that already carries a package would hide that package's bytes inside the
// new one's image.
bool CheckStub(const std::string& path, std::span<const uint8_t> stub, std::string& error)
{
    if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') {
        error = path + ": not a Windows program (the applier stub is wanted; see --stub and --arch)";
        return false;
    }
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

bool ScanAll(const MakeOptions& options, std::vector<FolderScan>& olds, FolderScan& fresh, std::string& error)
{
    olds.resize(options.OldFolders.size());
    for (size_t i = 0; i < options.OldFolders.size(); ++i) {
        if (!ScanFolder(options.OldFolders[i], options.Exclude, olds[i], error)) return false;
    }
    return ScanFolder(options.NewFolder, options.Exclude, fresh, error);
}

// The old versions oldest first, as their files' chains run; a note when
// that is not the order --old gave, since the package's size depends on it.
// With --old-order given they stay as given.
void OrderOldVersions(const MakeOptions& options, std::vector<FolderScan>& olds, const FolderScan& fresh,
                      std::vector<std::string>& notes)
{
    if (options.OldOrderGiven) return;
    const std::vector<size_t> order = OldestFirst(olds, fresh);
    bool given = true;
    for (size_t i = 0; i < order.size(); ++i) given = given && order[i] == i;
    if (given) return;
    std::vector<FolderScan> sorted;
    for (const size_t i : order) sorted.push_back(std::move(olds[i]));
    olds = std::move(sorted);
    std::string names;
    for (const FolderScan& old : olds) names += (names.empty() ? "" : ", ") + old.Root;
    notes.push_back("--old: the versions are taken oldest first as " + names +
                    ", the order their files suggest, not the order given; --old-order given takes them as given");
}

// What make reads from the command line's files before the scan.
struct MakeInputs {
    std::vector<uint8_t> StubFile;
    std::span<const uint8_t> Stub;
    FolderRecord Folder;
    std::string BackupFolder;  // Big5
    std::string Description;    // text block 2: the whole description, or its first part
    PackageExtension Extension;  // the publisher, its link, the title and a longer description
    std::vector<std::vector<uint8_t>> RegistryBodies;
    std::vector<std::string> RegistryWarnings;
};

// The stub as built asks for administrator rights, and is taken as it is
// for them, so that such packages stay as they were; for the user's rights
// a copy of it asks for asInvoker instead.
bool SetElevation(const MakeOptions& options, const std::string& stubName, MakeInputs& inputs, std::string& error)
{
    if (options.Elevation == StubElevation::Admin) return true;
    if (inputs.StubFile.empty()) inputs.StubFile.assign(inputs.Stub.begin(), inputs.Stub.end());
    std::string why;
    if (!SetStubElevation(inputs.StubFile, options.Elevation, why)) {
        error = stubName + ": its manifest cannot be set to --elevation " + StubElevationName(options.Elevation) +
                ": " + why + " (give the qrvstub.exe of a build of this project)";
        return false;
    }
    inputs.Stub = inputs.StubFile;
    return true;
}

// The stub of --stub or the carried one, checked, of the architecture
// --arch asks for.
bool LoadStub(const MakeOptions& options, MakeInputs& inputs, MakeSummary& summary, std::string& error)
{
    inputs.Stub = options.StubImage;
    const std::string stubName = options.StubPath.empty() ? options.StubName : options.StubPath;
    if (!options.StubPath.empty()) {
        if (!ReadAllOf(OpenStdFile(OpenStream(options.StubPath, "rb")), inputs.StubFile)) {
            error = options.StubPath + ": the applier stub cannot be read: " + std::strerror(errno) +
                    " (see --stub and --arch)";
            return false;
        }
        inputs.Stub = inputs.StubFile;
    }
    if (!CheckStub(stubName, inputs.Stub, error)) return false;
    const StubArch arch = StubArchOf(inputs.Stub);
    summary.StubArch = StubArchName(arch);
    if (!options.Arch.empty() && options.Arch != StubArchName(arch)) {
        error = "--arch " + options.Arch + ": the stub " + stubName + " is " + StubArchDescription(arch);
        return false;
    }
    return SetElevation(options, stubName, inputs, error);
}

// The output must not lie inside an input folder nor be an input file.
bool CheckOutputPlace(const MakeOptions& options, std::string& error)
{
    std::vector<std::string> inputFolders = options.OldFolders;
    inputFolders.push_back(options.NewFolder);
    std::vector<std::string> inputFiles = options.RegistryFiles;
    inputFiles.push_back(options.StubPath);
    inputFiles.push_back(options.DescriptionPath);
    return CheckOutputPath(options.OutputPath, inputFolders, inputFiles, error);
}

bool BackupFolderOf(const MakeOptions& options, std::string& backupFolder, std::string& error)
{
    std::string why;
    if (options.BackupFolder.empty() || !PackageNameOf(options.BackupFolder, backupFolder, why) ||
        backupFolder.find('\\') != std::string::npos) {
        error = "--backup-folder \"" + options.BackupFolder + "\": " + (why.empty() ? "must be one folder name" : why);
        return false;
    }
    if (IsReservedBackupFolderName(backupFolder)) {
        error = "--backup-folder \"" + options.BackupFolder +
                "\": the applier keeps this name for its own files (PATCH<n>.TMP, QRVTMP1.TMP, QRVTMP2.TMP, "
                "QRVOLD.TMP, QRVJRNL.TMP, QRVMARK.TMP)";
        return false;
    }
    return true;
}

// Packages for appliers of the original format carry no extension area: a
// vendor who asks for its name and gets the maker's would not expect it,
// so what only the area can carry is refused there rather than dropped.
constexpr char OriginalFormatNote[] =
    "packages for appliers of the original format (--payload deflate) have no extension area to carry this; "
    "leave out one or the other";

// Text block 2 holds the description, or its first part when the
// extension area holds the whole.
bool ReadDescription(const MakeOptions& options, MakeInputs& inputs, std::string& error)
{
    if (options.DescriptionPath.empty()) return true;
    std::string text;
    std::string why;
    if (!ReadTextFile(options.DescriptionPath, text, error)) return false;
    std::string big5;
    if (!DescriptionOf(text, big5, why, MaxLongDescriptionBytes)) {
        error = options.DescriptionPath + ": " + why;
        return false;
    }
    if (options.Payload == PayloadChoice::Deflate && big5.size() > MaxDescriptionBytes) {
        error = options.DescriptionPath + ": the description is " + std::to_string(big5.size()) +
                " bytes long in Big5, more than text block 2's " + std::to_string(MaxDescriptionBytes) +
                "; the rest goes into the extension area, and " + OriginalFormatNote;
        return false;
    }
    inputs.Description = DescriptionHead(big5);
    if (inputs.Description.size() < big5.size()) inputs.Extension.Description = std::move(big5);
    return true;
}

bool ReadBranding(const MakeOptions& options, MakeInputs& inputs, std::string& error)
{
    const bool asked = !options.Publisher.empty() || !options.PublisherLink.empty() || !options.Title.empty();
    if (asked && options.Payload == PayloadChoice::Deflate) {
        error = std::string("--publisher, --publisher-url and --title: ") + OriginalFormatNote;
        return false;
    }
    return BrandingOf(options.Publisher, options.PublisherLink, options.Title, inputs.Extension, error);
}

// A stub that does not read the extension area would show the maker's
// name and the first part of the description instead.
bool CheckExtensionStub(const MakeInputs& inputs, std::string& error)
{
    const std::string_view stub(reinterpret_cast<const char*>(inputs.Stub.data()), inputs.Stub.size());
    if (inputs.Extension.Empty() ||
        stub.find(std::string_view(StubMark::ExtensionText, StubMark::ExtensionSize)) != std::string_view::npos)
        return true;
    error = "the stub does not show the publisher, the title or a description longer than " +
            std::to_string(MaxDescriptionBytes) + " bytes (it lacks their mark); give the qrvstub.exe of this version";
    return false;
}

// Everything the command line names is checked before the long work.
bool ReadInputs(const MakeOptions& options, MakeInputs& inputs, MakeSummary& summary, std::string& error)
{
    if (options.OldFolders.empty()) {
        error = "at least one --old folder is needed";
        return false;
    }
    if (!LoadStub(options, inputs, summary, error)) return false;
    if (!options.DryRun && !CheckOutputPlace(options, error)) return false;
    if (!ParseTarget(options.Target, inputs.Folder, error)) return false;
    if (!BackupFolderOf(options, inputs.BackupFolder, error)) return false;
    if (!ReadBranding(options, inputs, error) || !ReadDescription(options, inputs, error)) return false;
    if (!CheckExtensionStub(inputs, error)) return false;
    return ReadRegistryBlocks(options.RegistryFiles, options.RegistryCheck, inputs.Folder, inputs.RegistryBodies,
                              summary.RequiredKeys, inputs.RegistryWarnings, error);
}

// The scanned folders and what the package does with each file, checked
// against the applier's reserved names and limits.
bool ScanAndPlan(const MakeOptions& options, const std::string& backupFolder, std::vector<FolderScan>& olds,
                 FolderScan& fresh, std::vector<PlannedEntry>& plan, std::vector<std::string>& notes,
                 std::string& error)
{
    if (!ScanAll(options, olds, fresh, error)) return false;
    OrderOldVersions(options, olds, fresh, notes);
    PlanOptions planOptions;
    planOptions.Optional = options.Optional;
    planOptions.SilentOptional = options.SilentOptional;
    planOptions.Keep = options.Keep;
    planOptions.BackupFolderKey = FoldCase(options.BackupFolder);
    if (!PlanEntries(olds, fresh, planOptions, plan, error)) return false;
    for (const PlannedEntry& planned : plan) {
        if (IsReservedEntryName(planned.Name, backupFolder)) {
            error = planned.Path + ": the applier keeps this name for its own files (PATCH<n>.TMP, QRVTMP1.TMP, "
                    "QRVTMP2.TMP, QRVOLD.TMP, QRVJRNL.TMP, QRVMARK.TMP at the top, or the backup folder); leave it "
                    "out with --exclude or choose another --backup-folder";
            return false;
        }
    }
    if (!options.AllowRetireAll && !CheckRetirement(olds, plan, error)) return false;
    return CheckPayloadSize(plan, error);
}

// The warnings of a make into summary; false when the paths are too long
// for --max-path, which is refused only after the warnings are seen.
bool CollectWarnings(const MakeOptions& options, const MakeInputs& inputs, const std::vector<FolderScan>& olds,
                     const FolderScan& fresh, const std::vector<PlannedEntry>& plan,
                     const std::vector<std::string>& notes, MakeSummary& summary, std::string& error)
{
    PathLengthCheck pathCheck;
    pathCheck.MaxPath = options.MaxPath;
    // C:\Windows and C:\Windows\System32 (or SysWOW64) where the target says so.
    const FolderKind kind = inputs.Folder.Kind;
    pathCheck.InstallFolderLength = options.InstallFolderLength > 0 ? options.InstallFolderLength
                                    : kind == FolderKind::WindowsFolder ? 10
                                    : kind == FolderKind::SystemFolder  ? 19
                                                                        : DefaultInstallFolderLength;
    std::string pathWarning;
    const bool pathsFit = CheckPathLength(plan, inputs.BackupFolder, pathCheck, pathWarning, error);
    summary.Warnings = UnusedPatterns({options.Optional, options.SilentOptional, options.Keep, options.Exclude}, olds,
                                      fresh, plan);
    summary.Warnings.insert(summary.Warnings.end(), inputs.RegistryWarnings.begin(), inputs.RegistryWarnings.end());
    summary.Warnings.insert(summary.Warnings.end(), notes.begin(), notes.end());
    if (!pathWarning.empty()) summary.Warnings.push_back(pathWarning);
    for (std::string& warning : EmptyFolderWarnings(olds, fresh, plan)) summary.Warnings.push_back(std::move(warning));
    if (plan.empty() && inputs.RegistryBodies.empty())
        summary.Warnings.push_back("the new version equals every old version: the package has nothing to do");
    return pathsFit;
}

void DryRunSummary(const MakeInputs& inputs, const std::vector<PlannedEntry>& plan, MakeSummary& summary)
{
    summary.Listing = PlanListing(summary.Items);
    for (const PlannedEntry& planned : plan) {
        summary.Patched += planned.Kind == PlanKind::Patched;
        summary.Added += planned.Kind == PlanKind::Added;
        summary.Retired += planned.Kind == PlanKind::Retired;
    }
    summary.RegistryBlocks = static_cast<int>(inputs.RegistryBodies.size());
}

// The work, by bytes: every variant's target is encoded, every added file
// copied.
int64_t WorkBytes(const std::vector<PlannedEntry>& plan)
{
    int64_t total = 0;
    for (const PlannedEntry& planned : plan) {
        if (planned.Kind == PlanKind::Added) total += planned.New->Size;
        if (planned.Kind != PlanKind::Patched) continue;
        for (size_t i = 0; i < planned.Chain.size(); ++i)
            total += i + 1 == planned.Chain.size() ? planned.New->Size : planned.Chain[i + 1]->Size;
    }
    return total;
}

// One candidate package: the payload assembled with options and framed
// behind the stub.
bool BuildCandidate(const MakeOptions& options, const MakeInputs& inputs, const std::vector<PlannedEntry>& plan,
                    ProgressBar& bar, std::vector<uint8_t>& package, MakeSummary& summary, std::string& error)
{
    AssembledPayload payload;
    if (!AssemblePayload(plan, options, inputs.Folder, inputs.BackupFolder, inputs.Description, inputs.Extension,
                         inputs.RegistryBodies, bar, payload, summary, error)) {
        return false;
    }
    summary.PayloadSize = static_cast<int64_t>(payload.Bytes.size());
    const std::string_view stub(reinterpret_cast<const char*>(inputs.Stub.data()), inputs.Stub.size());
    if (summary.Transformed > 0 &&
        stub.find(std::string_view(StubMark::TransformText, StubMark::TransformSize)) == std::string_view::npos) {
        error = "the stub does not apply the variants of executables this package holds (it lacks their mark); give "
                "the qrvstub.exe of this version, or --payload deflate for stubs of the original format";
        return false;
    }
    if (summary.WithHandlerTables > 0 &&
        stub.find(std::string_view(StubMark::HandlerTablesText, StubMark::HandlerTablesSize)) == std::string_view::npos) {
        error = "the stub applies an earlier version of the executables' variants than this package holds (it lacks "
                "the mark of version 2); give the qrvstub.exe of this version, or --no-transform";
        return false;
    }

    ShowProgress(bar, "compressing", std::to_string(payload.Bytes.size() >> 20) + " MiB of payload");
    const bool built = FramePackage(options, inputs.Stub, payload, inputs.Description, package, error);
    summary.PackageSize = static_cast<int64_t>(package.size());
    return built;
}

// A folder whose text files share new content (the bundles of one release)
// makes a smaller package with a wide switch margin: the scan keeps the new
// text as literal runs, which repeat across the files and cost little in
// the solid payload, where short copies of scattered offsets do not. On a
// single file or on executables it costs 19 to 65 %, so it is tried, and
// kept only if smaller, where several large patched files are not
// executables.
constexpr int64_t WideSwitchMargin = 128;
constexpr int MinTextFilesForWideMargin = 2;
constexpr int64_t MinTextFileSize = 64 * 1024;

bool WorthWideMargin(const std::vector<PlannedEntry>& plan, const MakeOptions& options)
{
    if (options.Level == CompressionLevel::Fast || options.Tuning.SwitchMargin >= WideSwitchMargin) return false;
    int texts = 0;
    for (const PlannedEntry& planned : plan) {
        if (planned.Kind != PlanKind::Patched || planned.New->Size < MinTextFileSize) continue;
        if (!IsWindowsProgramFile(planned.New->FullPath)) ++texts;
    }
    return texts >= MinTextFilesForWideMargin;
}

// The package written under the pending name: of the candidates tried the
// smallest. Beside the options as given: the wide switch margin where it
// may pay, and at --level max the default level too, since the max level's
// choices are judged by estimates and it must never make a larger package.
bool BuildAndWrite(const MakeOptions& options, const MakeInputs& inputs, const std::vector<PlannedEntry>& plan,
                   bool wideMargin, const PendingFile& pending, ProgressBar& bar, MakeSummary& summary,
                   std::string& error)
{
    std::vector<MakeOptions> candidates{options};
    if (options.Level == CompressionLevel::Max) {
        candidates.push_back(options);
        candidates.back().Level = CompressionLevel::Default;
    }
    if (wideMargin) {
        for (size_t i = 0, count = candidates.size(); i < count; ++i) {
            candidates.push_back(candidates[i]);
            candidates.back().Tuning.SwitchMargin = WideSwitchMargin;
        }
    }
    bar.BytesTotal += WorkBytes(plan) * static_cast<int64_t>(candidates.size() - 1);
    const MakeSummary before = summary;
    std::vector<uint8_t> package;
    for (const MakeOptions& candidate : candidates) {
        MakeSummary tried = before;
        std::vector<uint8_t> bytes;
        if (!BuildCandidate(candidate, inputs, plan, bar, bytes, tried, error)) return false;
        if (package.empty() || bytes.size() < package.size()) {
            package = std::move(bytes);
            summary = tried;
        }
    }
    return WritePending(pending, package, options.OutputPath, error);
}

// The written package checked with the applier's code against every old
// version, then signed when asked.
bool VerifyAndSign(const MakeOptions& options, const PendingFile& pending, const std::vector<FolderScan>& olds,
                   const FolderScan& fresh, ProgressBar& bar, MakeSummary& summary, std::string& error)
{
    ShowProgress(bar, "verifying", options.OutputPath);
    std::string why;
    if (!VerifyPackage(pending.Path(), olds, fresh, why, &summary.Verified)) {
        error = "verification failed, no package written: " + why;
        return false;
    }
    if (!options.Sign.Requested()) return true;
    ShowProgress(bar, "signing", options.OutputPath);
    if (!SignPackage(pending.Path(), options.Sign, why)) {
        error = options.OutputPath + ": signing failed, no package written: " + why;
        return false;
    }
    if (PathInfo info; DescribePath(pending.Path(), true, info)) summary.PackageSize = info.Size;
    return true;
}

}  // namespace

bool MakePackage(const MakeOptions& options, MakeSummary& summary, std::string& error)
{
    summary = MakeSummary{};
    MakeInputs inputs;
    if (!ReadInputs(options, inputs, summary, error)) return false;

    // The output's place is taken now: an unwritable folder is found before
    // the scan, and a failure later removes what was taken.
    std::unique_ptr<PendingFile> pending;
    if (options.Sign.Requested() &&
        (!CheckSignOptions(options.Sign, error) || !CheckSigningPossible(options.Sign, options.OutputPath, error)))
        return false;
    if (!options.DryRun && !ClaimOutput(options.OutputPath, pending, error)) return false;

    ProgressBar bar;
    StartProgress(bar, options.Progress);
    // The progress line is cleared on every way out, before any message.
    struct BarCloser {
        ProgressBar& Bar;
        ~BarCloser() { EndProgress(Bar); }
    } closer{bar};

    ShowProgress(bar, "scanning", "");
    std::vector<FolderScan> olds;
    FolderScan fresh;
    std::vector<PlannedEntry> plan;
    std::vector<std::string> notes;
    if (!ScanAndPlan(options, inputs.BackupFolder, olds, fresh, plan, notes, error)) return false;
    for (const FolderScan& old : olds) summary.OldVersions.push_back(old.Root);
    summary.Items = PlanItems(plan, olds, fresh, options.Keep);
    const bool pathsFit = CollectWarnings(options, inputs, olds, fresh, plan, notes, summary, error);
    if (options.Warn && !summary.Warnings.empty()) {
        EndProgress(bar);
        for (const std::string& warning : summary.Warnings) options.Warn(warning);
    }
    if (!pathsFit) return false;
    const bool wideMargin = WorthWideMargin(plan, options);
    summary.MemoryNeed = EstimateMemoryNeed(plan, wideMargin).Bytes;
    if (!options.DryRun && !CheckMemoryNeed(plan, wideMargin, error)) return false;
    if (options.DryRun) {
        DryRunSummary(inputs, plan, summary);
        return true;
    }

    bar.BytesTotal += WorkBytes(plan);
    // Written under a name of its own beside the output, verified there and
    // only then renamed, so a failure never leaves a package behind.
    if (!BuildAndWrite(options, inputs, plan, wideMargin, *pending, bar, summary, error)) return false;
    if (!VerifyAndSign(options, *pending, olds, fresh, bar, summary, error)) return false;
    return KeepAs(*pending, options.OutputPath, error);
}
