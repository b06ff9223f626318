// The make pipeline: scan, plan, encode, frame, write under a temporary
// name, verify with the applier's code, rename.
#include "builder/package_make.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "builder/description_text.h"
#include "builder/dos_time.h"
#include "builder/folder_rules.h"
#include "builder/folder_scan.h"
#include "builder/folder_target.h"
#include "builder/make_checks.h"
#include "builder/name_conversion.h"
#include "builder/package_writer.h"
#include "builder/plan_listing.h"
#include "builder/progress_bar.h"
#include "builder/record_writer.h"
#include "builder/registry_file.h"
#include "builder/stub_image.h"
#include "package/container_format.h"
#include "package/entry_names.h"

namespace {

// What the builder writes into text block 1, which the applier reads past.
constexpr std::string_view BuilderMark = "qrvbuild " QRV_BUILDER_VERSION;

// The temporary output, for the interrupt handler (fixed storage: a handler
// may not allocate).
char PendingOutput[4096];
// The handler reads PendingOutput only while this is nonzero. The storage holds a single path, so
// the handler can clean up after one PendingFile at a time.
volatile std::sig_atomic_t HavePendingOutput = 0;

// Runs inside signal delivery, so it keeps to unlink, which POSIX allows in a handler, and then
// puts the default action back and raises the same signal again. The process thus still ends by
// that signal, and whoever started it sees an interruption rather than an ordinary exit.
void OnInterrupt(int signal)
{
    if (HavePendingOutput != 0) unlink(PendingOutput);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Removes the temporary output on every way out unless kept.
class PendingFile {
public:
    // Registers the path for OnInterrupt but creates nothing: MakePackage opens the file itself
    // afterwards. The size test leaves room for the terminating null, so a path of at most 4095
    // bytes is registered.
    explicit PendingFile(std::string path) : path_(std::move(path))
    {
        if (path_.size() < sizeof PendingOutput) {
            // The path goes in before the flag is raised; in the other order an interrupt between
            // the two lines could unlink a half-copied name.
            std::memcpy(PendingOutput, path_.c_str(), path_.size() + 1);
            HavePendingOutput = 1;
        }
    }
    // Two copies would both remove the same file on destruction, so ownership stays with one
    // object.
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile()
    {
        // The handler is switched off whether or not the file is kept, since the name stops being
        // ours here.
        HavePendingOutput = 0;
        if (!kept_) unlink(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    // Gives up ownership: after a successful rename the temporary name is gone, and after a failed
    // exclusive create it was never ours.
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// Reads the bytes unchanged, with no decoding or newline handling; the parsers that receive the
// text deal with its encoding. On failure text is left as it was.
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

// The stub must be the bare applier: a stub that already carries a package
// would hide that package's bytes inside the new one's image.
bool CheckStub(const std::string& path, std::span<const uint8_t> stub, std::string& error)
{
    // The size test comes first so that the two signature bytes can be read even from an empty or
    // one-byte file.
    if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') {
        error = path + ": not a Windows program (the applier stub is wanted; see --stub and --arch)";
        return false;
    }
    // A package is found from the end of the file: the trailer starts with a little-endian
    // distance, counted back from the end to the container's magic. If a 1000-byte stub gave the
    // distance 300, the magic would be looked for at offset 700.
    if (stub.size() >= static_cast<size_t>(Container::MinDistance)) {
        const uint32_t distance = Container::LoadLe32(&stub[stub.size() - Container::TrailerSize]);
        // The distance comes from arbitrary bytes when there is no package, so it is bounded on
        // both sides before it is used as an offset. Only a match of the magic as well makes the
        // stub count as already carrying a package.
        if (distance >= static_cast<uint32_t>(Container::MinDistance) && distance <= stub.size() &&
            std::memcmp(&stub[stub.size() - distance], Container::Magic, Container::MagicSize) == 0) {
            error = path + ": already carries a package; give the applier stub without one";
            return false;
        }
    }
    return true;
}

// Fills olds in the order of the --old options, so olds[i] belongs to OldFolders[i]. The same
// exclusions apply to old and new folders; otherwise a file excluded on one side alone would look
// added or removed. The first folder that fails stops the scan.
bool ScanAll(const MakeOptions& options, std::vector<FolderScan>& olds, FolderScan& fresh, std::string& error)
{
    olds.resize(options.OldFolders.size());
    for (size_t i = 0; i < options.OldFolders.size(); ++i) {
        if (!ScanFolder(options.OldFolders[i], options.Exclude, olds[i], error)) return false;
    }
    return ScanFolder(options.NewFolder, options.Exclude, fresh, error);
}

// Turns each --registry file into one block body, in the order given, and gathers the keys that
// must already exist, without duplicates. Nothing is written yet: MakePackage calls this before
// the scan so that a bad registry file is reported early, and frames the bodies after the file
// entries.
bool RegistryBodies(const MakeOptions& options, const FolderRecordFields& folder,
                    std::vector<std::vector<uint8_t>>& bodies, std::vector<std::string>& requiredKeys,
                    std::string& error)
{
    if (options.RegistryFiles.empty()) {
        if (!options.RegistryCheck.empty()) {
            error = "--registry-check is given but no --registry file";
            return false;
        }
        return true;
    }
    // The same check value goes into every block. An explicit --registry-check wins; without one,
    // a target that is itself found through a registry value supplies it, and with neither the
    // call fails.
    RegistryValueName check;
    if (!options.RegistryCheck.empty()) {
        std::string why;
        if (!ParseRegistryValue(options.RegistryCheck, check, why)) {
            error = "--registry-check: " + why;
            return false;
        }
    } else if (folder.Kind == static_cast<uint8_t>(FolderKind::RegistryValue)) {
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
        bodies.push_back(RegistryBlockBody(check, keys));
        for (const std::string& key : KeysThatMustExist(keys)) {
            std::string shown;
            // requiredKeys is meant for display, hence UTF-8. A key that does not decode is shown
            // by its raw bytes rather than left out.
            if (!Big5ToUtf8(key, shown)) shown = key;
            // Two registry files may need the same key; it is listed once, where it first
            // appeared.
            if (std::find(requiredKeys.begin(), requiredKeys.end(), shown) == requiredKeys.end())
                requiredKeys.push_back(shown);
        }
    }
    return true;
}

// Reads a scanned file again and holds it to the size the scan saw. The plan and the progress
// total rest on that size, so a file that grew or shrank in between stops the build. A change that
// keeps the size passes here; VerifyPackage later compares against the scans.
bool ReadContent(const ScannedFile& file, std::vector<uint8_t>& bytes, std::string& error)
{
    // Cleared so that a failure that sets no errno is not reported with the reason of some earlier
    // call.
    errno = 0;
    if (!ReadWholeFile(file.FullPath, bytes)) {
        error = file.FullPath + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    if (static_cast<int64_t>(bytes.size()) != file.Size) {
        error = file.FullPath + ": changed while it was read";
        return false;
    }
    return true;
}

// Notes where the bulk of a just-written entry lies, for the compressor.
// Runs of a variant's stream 3 and added contents of 64 KiB or more count.
constexpr size_t MinBulk = 64 << 10;

// Records a range as an offset and a length within the payload. At 65536 bytes a range is noted,
// at 65535 it is not. Callers must add ranges in rising order without overlap, because SegmentsOf
// walks them once.
void NoteBulk(std::vector<std::pair<size_t, size_t>>& bulk, size_t start, size_t length)
{
    if (length >= MinBulk) bulk.emplace_back(start, length);
}

// The layout of a patched entry as WritePatchedFile lays it out: kind,
// fixed part, name, then per variant its source name, record and streams.
void NotePatchedBulk(const PatchedFileFields& entry, size_t entryStart, size_t entryEnd,
                     std::vector<std::pair<size_t, size_t>>& bulk)
{
    // Ranges are collected aside and join bulk only once the computed end matches the real one, so
    // a wrong guess about the layout costs compression choices, not correctness.
    std::vector<std::pair<size_t, size_t>> found;
    // The two single bytes are the kind in front of the fixed part and the length in front of the
    // name. Each source name below has a length byte of its own too.
    size_t at = entryStart + 1 + PatchedFixed::Size + 1 + entry.Name.size();
    for (const VariantData& variant : entry.Variants) {
        at += 1 + variant.Record.SourceName.size() + VariantRecord::Size;
        // Where stream 3 starts, taken before at moves on. With at at 500 and streams 0 to 2 of
        // 10, 20 and 30 bytes, stream 3 starts at 560.
        const size_t before = at + variant.Streams[0].size() + variant.Streams[1].size() + variant.Streams[2].size();
        if (variant.Streams[3].size() >= MinBulk) found.emplace_back(before, variant.Streams[3].size());
        for (const ByteVector& stream : variant.Streams) at += stream.size();
    }
    // Only a layout that adds up is trusted; otherwise all of it stays dense.
    if (at == entryEnd && (entry.EntryFlags & HasWindowsFlag) == 0) bulk.insert(bulk.end(), found.begin(), found.end());
}

// Encodes one file as a chain of deltas, each from a version to the next. With a chain of A, B and
// the new version N, variant 0 turns A into B and variant 1 turns B into N. The chain must hold at
// least one version, ordered oldest first. The entry is appended to payload only after all its
// variants are encoded, and its bulk ranges are noted after that.
bool AppendPatched(const PlannedEntry& planned, const MakeOptions& options, ProgressBar& bar, ByteVector& payload,
                   std::vector<std::pair<size_t, size_t>>& bulk, MakeSummary& summary, std::string& error)
{
    PatchedFileFields entry;
    entry.Name = planned.Name;
    entry.EntryFlags = planned.EntryFlags;
    // With NoTimes the field is 0 in place of a converted time, as for added files.
    entry.NewTime = options.NoTimes ? 0 : DosDateTimeOf(planned.New->ModifiedTime);
    // Variant i rebuilds the content that variant i + 1 accepts; the last
    // one rebuilds the new version.
    std::vector<uint8_t> source;
    // Both buffers live across the loop, so each version is read once: it is the target of one
    // step and the source of the next.
    std::vector<uint8_t> target;
    if (!ReadContent(*planned.Chain.front(), source, error)) return false;
    for (size_t i = 0; i < planned.Chain.size(); ++i) {
        const bool last = i + 1 == planned.Chain.size();
        if (!ReadContent(last ? *planned.New : *planned.Chain[i + 1], target, error)) return false;
        // The encoder reports progress from 0 for each variant; this base turns it into a position
        // in the whole job.
        const int64_t before = bar.BytesDone;
        std::string detail = planned.Path;
        if (planned.Chain.size() > 1)
            detail += " (" + std::to_string(i + 1) + " of " + std::to_string(planned.Chain.size()) + ")";
        const auto progress = [&](std::string_view stage, int64_t done) {
            bar.BytesDone = before + done;
            ShowProgress(bar, stage, detail);
        };
        VariantData variant;
        if (!EncodeDelta(source, target, variant, options.Tuning, progress)) {
            error = planned.Chain[i]->FullPath + ": the delta encoder failed on this version";
            return false;
        }
        // Set from the base and not from the last report, so that each variant adds exactly its
        // target's size, the amount MakePackage counted for it in BytesTotal.
        bar.BytesDone = before + static_cast<int64_t>(target.size());
        entry.Variants.push_back(std::move(variant));
        // Hands this target on as the next source without copying it. After the last round source
        // therefore holds the new version, which the size and checksum below describe.
        source.swap(target);
    }
    entry.NewSize = static_cast<int32_t>(source.size());
    entry.NewCrc = Crc32Of(source);
    summary.Variants += static_cast<int>(entry.Variants.size());
    const size_t start = payload.size();
    if (!WritePatchedFile(payload, entry)) {
        error = planned.New->FullPath + ": does not fit the package format";
        return false;
    }
    NotePatchedBulk(entry, start, payload.size(), bulk);
    return true;
}

// Appends the planned entries in plan order. The offsets in bulk are positions in payload, so
// nothing may be inserted ahead of them afterwards. An error ends the run with a partly filled
// payload, which MakePackage then discards.
bool AppendEntries(const std::vector<PlannedEntry>& plan, const MakeOptions& options, ProgressBar& bar,
                   ByteVector& payload, std::vector<std::pair<size_t, size_t>>& bulk, MakeSummary& summary,
                   std::string& error)
{
    for (const PlannedEntry& planned : plan) {
        switch (planned.Kind) {
        case PlanKind::Patched:
            if (!AppendPatched(planned, options, bar, payload, bulk, summary, error)) return false;
            ++summary.Patched;
            break;
        case PlanKind::Added: {
            std::vector<uint8_t> content;
            if (!ReadContent(*planned.New, content, error)) return false;
            const uint32_t time = options.NoTimes ? 0 : DosDateTimeOf(planned.New->ModifiedTime);
            if (!WriteAddedFile(payload, planned.Name, content, time)) {
                error = planned.New->FullPath + ": does not fit the package format";
                return false;
            }
            // The content is the last part of an added entry, so its start is found by counting
            // back from the end: with a payload of 200000 bytes and a content of 70000, it starts
            // at 130000.
            NoteBulk(bulk, payload.size() - content.size(), content.size());
            ++summary.Added;
            break;
        }
        case PlanKind::Removed:
            if (!WriteRemovedFile(payload, planned.Name)) {
                error = planned.Path + ": does not fit the package format";
                return false;
            }
            ++summary.Removed;
            break;
        }
        // Patched entries have already moved the bar inside AppendPatched, and removed ones count
        // for nothing in the total.
        if (planned.Kind == PlanKind::Added) bar.BytesDone += planned.New->Size;
        // The payload is read by signed 32-bit offsets: stop before it grows
        // past them rather than after.
        if (payload.size() > static_cast<size_t>(INT32_MAX)) {
            error = planned.Path + ": the payload would reach 2 GiB here, more than the applier can read";
            return false;
        }
        ShowProgress(bar, "encoding", planned.Path);
    }
    return true;
}

// Cuts the range from 0 to total into consecutive segments, marked true for bulk and false for the
// dense parts between. For a total of 300000 and one bulk range at 100000 of 70000 bytes the
// result is 100000 false, 70000 true, 130000 false. The lengths add up to total, and a gap of zero
// bytes gives no segment.
std::vector<DeflateSegment> SegmentsOf(size_t total, const std::vector<std::pair<size_t, size_t>>& bulk)
{
    std::vector<DeflateSegment> segments;
    size_t at = 0;
    for (const auto& [start, length] : bulk) {
        if (start > at) segments.push_back({start - at, false});
        segments.push_back({length, true});
        at = start + length;
    }
    if (total > at) segments.push_back({total - at, false});
    return segments;
}

// Frames the payload behind the stub in one of two ways. Stored and fast packages go through
// BuildPackage, which is given the two texts and the folder data apart; the other levels deflate
// the whole payload here, guided by the bulk ranges, and only have the result framed.
bool BuildPackageBytes(const MakeOptions& options, std::span<const uint8_t> stub, const ByteVector& payload,
                       const std::vector<std::pair<size_t, size_t>>& bulk, size_t textsSize,
                       const std::string& description, std::vector<uint8_t>& package, std::string& error)
{
    PackageParts parts;
    parts.Stub = stub;
    parts.TextBlock1 = BytesOf(BuilderMark);
    parts.Description = BytesOf(description);
    const std::span<const uint8_t> whole(payload);
    bool ok = false;
    if (options.Stored || options.Level == CompressionLevel::Fast) {
        parts.Compressed = !options.Stored;
        parts.Level = 9;
        // The texts at the front of the payload are already in parts, so they are skipped here;
        // passing the whole payload would put them in twice.
        parts.FolderData = whole.subspan(textsSize);
        ok = BuildPackage(parts, package);
    } else {
        std::vector<uint8_t> area;
        parts.Compressed = true;
        // The whole payload is passed, texts included, because the bulk offsets count from its
        // first byte.
        if (!RawDeflateSegments(whole, SegmentsOf(whole.size(), bulk), options.Level, area)) {
            error = "the deflate encoder failed (out of memory?)";
            return false;
        }
        ok = FramePayloadArea(parts, area, package);
    }
    if (!ok) error = "the package would reach 2 GiB, more than the applier can read";
    return ok;
}

// False with errno set.
bool WriteTemporary(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Without O_CREAT the file must already exist: MakePackage created it exclusively, and a file
    // that has vanished since is an error rather than a reason to make a new one.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    for (size_t done = 0; done < bytes.size();) {
        // write may take fewer bytes than asked for, so the loop goes on from where it stopped.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            // A write of zero bytes sets no errno, yet the caller builds its message from errno.
            if (n == 0) errno = EIO;
            const int saved = errno;
            close(fd);
            // close may change errno, so the reason of the failed write is put back.
            errno = saved;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    return close(fd) == 0;
}

}  // namespace

// Covers Ctrl+C, a request to terminate and a closed terminal. Without this call those signals end
// the process at once and the temporary output stays behind.
void InstallInterruptCleanup()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnInterrupt);
}

// Cheap checks come first, then the scan and the plan, then encoding, and the output gets its
// final name last. Every failure returns false with error set, and the local objects clean up.
// summary is reset at the start and filled along the way, so after a failure it may be partly
// filled.
bool MakePackage(const MakeOptions& options, MakeSummary& summary, std::string& error)
{
    summary = MakeSummary{};
    if (options.OldFolders.empty()) {
        error = "at least one --old folder is needed";
        return false;
    }

    // Everything the command line names is checked before the long work.
    std::vector<uint8_t> stubFile;
    // A view, not a copy: it shows either the caller's StubImage or stubFile, which is declared at
    // function level so that it outlives the use in BuildPackageBytes.
    std::span<const uint8_t> stub = options.StubImage;
    const std::string stubName = options.StubPath.empty() ? options.StubName : options.StubPath;
    if (!options.StubPath.empty()) {
        if (!ReadWholeFile(options.StubPath, stubFile)) {
            error = options.StubPath + ": the applier stub cannot be read: " + std::strerror(errno) +
                    " (see --stub and --arch)";
            return false;
        }
        stub = stubFile;
    }
    if (!CheckStub(stubName, stub, error)) return false;
    const StubArch arch = StubArchOf(stub);
    summary.StubArch = StubArchName(arch);
    // An empty Arch accepts whatever the stub is; a given one must match exactly.
    if (!options.Arch.empty() && options.Arch != StubArchName(arch)) {
        error = "--arch " + options.Arch + ": the stub " + stubName + " is " + StubArchDescription(arch);
        return false;
    }
    // The output is checked against every input named on the command line. A dry run writes
    // nothing, so its output path is not looked at.
    if (!options.DryRun) {
        std::vector<std::string> inputFolders = options.OldFolders;
        inputFolders.push_back(options.NewFolder);
        std::vector<std::string> inputFiles = options.RegistryFiles;
        inputFiles.push_back(options.StubPath);
        inputFiles.push_back(options.DescriptionPath);
        if (!CheckOutputPath(options.OutputPath, inputFolders, inputFiles, error)) return false;
    }
    // Parsed before the registry files, because a target found through a registry value can also
    // serve as their check.
    FolderRecordFields folder;
    if (!ParseTarget(options.Target, folder, error)) return false;
    std::string backupFolder;
    {
        // why stays empty when the option is empty or the name converts but has several parts; the
        // message then falls back to its general wording. For example "a/b" converts to "a\b"
        // without error and is refused for the backslash.
        std::string why;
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
    // Follows ParseTarget, since it reads folder when no --registry-check is given.
    if (!RegistryBodies(options, folder, registryBodies, summary.RequiredKeys, error)) return false;

    // The output's place is taken now: an unwritable folder is found before
    // the scan, and a failure later removes what was taken.
    std::unique_ptr<PendingFile> pending;
    if (!options.DryRun) {
        // The process id keeps two builds of the same output apart, and staying in the output's
        // own folder lets the final rename work within one file system.
        pending = std::make_unique<PendingFile>(options.OutputPath + ".qrvbuild-" + std::to_string(getpid()));
        // O_EXCL refuses a name that already exists, so a file or link of someone else's is never
        // written through.
        const int fd = open(pending->Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            pending->Keep();  // not ours to remove
            error = options.OutputPath + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        // Only the name is reserved here; WriteTemporary opens the file again once the package is
        // complete.
        close(fd);
    }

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
    if (!ScanAll(options, olds, fresh, error)) return false;
    PlanOptions planOptions;
    planOptions.Optional = options.Optional;
    planOptions.Quiet = options.Quiet;
    planOptions.Keep = options.Keep;
    // Folded from the UTF-8 option, not from the Big5 backupFolder, because FoldCase works on
    // UTF-8.
    planOptions.BackupFolderKey = FoldCase(options.BackupFolder);
    std::vector<PlannedEntry> plan;
    if (!PlanEntries(olds, fresh, planOptions, plan, error)) return false;
    // Checked after planning, since only the plan tells which names really enter the package: a
    // reserved name in an unchanged file that yields no entry does no harm.
    for (const PlannedEntry& planned : plan) {
        if (IsReservedEntryName(planned.Name, backupFolder)) {
            error = planned.Path + ": the applier keeps this name for its own files (PATCH<n>.TMP, QRVTMP1.TMP, "
                    "QRVTMP2.TMP, QRVOLD.TMP, QRVJRNL.TMP at the top, or the backup folder); leave it out with "
                    "--exclude or choose another --backup-folder";
            return false;
        }
    }
    // The order from here matters for the user: both checks use the plan alone and can still
    // refuse the job before the first file is encoded.
    if (!options.AllowRetireAll && !CheckRetirement(olds, plan, error)) return false;
    if (!CheckPayloadSize(plan, error)) return false;
    summary.Warnings = UnusedPatterns({options.Optional, options.Quiet, options.Keep, options.Exclude}, olds, fresh, plan);
    // Only a warning: a package without entries is still built.
    if (plan.empty() && registryBodies.empty())
        summary.Warnings.push_back("the new version equals every old version: the package has nothing to do");
    // A dry run ends here, with the checks made and nothing encoded. It counts the entries itself
    // because AppendEntries, which does so in a real run, is not reached; the variant count and
    // the sizes stay at their defaults.
    if (options.DryRun) {
        summary.Listing = PlanListing(plan, olds, fresh, options.Keep);
        for (const PlannedEntry& planned : plan) {
            summary.Patched += planned.Kind == PlanKind::Patched;
            summary.Added += planned.Kind == PlanKind::Added;
            summary.Removed += planned.Kind == PlanKind::Removed;
        }
        summary.RegistryBlocks = static_cast<int>(registryBodies.size());
        return true;
    }

    // The work, by bytes: every variant's target is encoded, every added
    // file copied.
    for (const PlannedEntry& planned : plan) {
        // A chain of versions of 10 and 12 MB with a new one of 15 MB adds 12 + 15 = 27 MB: the
        // oldest version is only a source, so its size is not counted.
        if (planned.Kind == PlanKind::Added) bar.BytesTotal += planned.New->Size;
        if (planned.Kind != PlanKind::Patched) continue;
        for (size_t i = 0; i < planned.Chain.size(); ++i)
            bar.BytesTotal += i + 1 == planned.Chain.size() ? planned.New->Size : planned.Chain[i + 1]->Size;
    }

    // The payload: both text blocks, the folder record, the section.
    ByteVector payload;
    PutBytes(payload, BytesOf(BuilderMark));
    PutBytes(payload, BytesOf(description));
    // Marks where the texts end and the folder record begins, for the branch of BuildPackageBytes
    // that hands the two over separately.
    const size_t textsSize = payload.size();
    if (!WriteFolderRecord(payload, folder) || !WriteSectionStart(payload, backupFolder)) {
        error = "the folder record does not fit the package format";
        return false;
    }
    std::vector<std::pair<size_t, size_t>> bulk;  // (offset, length), in payload order
    if (!AppendEntries(plan, options, bar, payload, bulk, summary, error)) return false;
    // Registry blocks follow the file entries and lie within the same section, so they must be
    // written before its end mark.
    for (const std::vector<uint8_t>& body : registryBodies) {
        if (!WriteRegistryBlock(payload, body)) {
            error = "a registry block does not fit the package format";
            return false;
        }
        ++summary.RegistryBlocks;
    }
    WriteEndOfSection(payload);
    // AppendEntries checked the size after each entry, but the registry blocks and the end mark
    // have been added since.
    if (payload.size() > static_cast<size_t>(INT32_MAX)) {
        error = "the payload would reach 2 GiB, more than the applier can read";
        return false;
    }
    summary.PayloadSize = static_cast<int64_t>(payload.size());

    ShowProgress(bar, "compressing", std::to_string(payload.size() >> 20) + " MiB of payload");
    std::vector<uint8_t> package;
    const bool built = BuildPackageBytes(options, stub, payload, bulk, textsSize, description, package, error);
    // Swapping with an empty vector gives the memory back, which clear would not. The payload can
    // be near 2 GiB and the package now holds its own copy, so it is released before the writing
    // and verifying.
    ByteVector().swap(payload);
    if (!built) return false;
    summary.PackageSize = static_cast<int64_t>(package.size());

    // Written under a name of its own beside the output, verified there and
    // only then renamed, so a failure never leaves a package behind.
    const bool written = WriteTemporary(pending->Path(), package);
    // Saved at once, because releasing the package below may change errno.
    const int writeError = errno;
    std::vector<uint8_t>().swap(package);
    if (!written) {
        error = options.OutputPath + ": cannot be written: " + std::strerror(writeError);
        return false;
    }
    ShowProgress(bar, "verifying", options.OutputPath);
    std::string why;
    // Reads the file back from disk, so that what was really written is tested against the scanned
    // versions, not the bytes that were in memory.
    if (!VerifyPackage(pending->Path(), olds, fresh, why, &summary.Verified)) {
        error = "verification failed, no package written: " + why;
        return false;
    }
    // rename replaces an existing output in one step, so the final name shows either the previous
    // file or the complete verified package. If it fails, pending removes the temporary file.
    if (std::rename(pending->Path().c_str(), options.OutputPath.c_str()) != 0) {
        error = options.OutputPath + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    pending->Keep();
    return true;
}
