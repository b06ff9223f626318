// The check pass: every patched file is rebuilt in the scratch folder from
// the first source variant whose older version is found (in the target
// folder, or in the backup folder when the installed file is of another
// version), through every later variant of the chain, and verified; every
// added file is copied out of the payload.
#include "engine/check_pass.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/message_pump.h"
#include "base/session.h"
#include "base/write_failure.h"
#include "engine/commit.h"
#include "engine/delta_decoder.h"
#include "engine/transformed_variant.h"
#include "engine/passes.h"
#include "engine/registry_changes.h"
#include "messages/output_log.h"
#include "package/entry_format.h"
#include "package/entry_names.h"
#include "package/loader.h"
#include "support/crc32.h"
#include "support/fault_seam.h"
#include "support/text.h"

namespace {

constexpr int32_t PayloadCopySize = 32 * 1024;

bool IsAlreadyUpdated(const ApplyRun& run, const std::string& targetPath)
{
    const ScopedFile file(OpenReadOnly(targetPath));
    return file && MatchesFingerprint(file.Get(), NewFingerprint(run));
}

// The variant's older version: the installed file of its source name, or,
// when that file is there but of another version, the copy of that name in
// the backup folder. A missing installed file rules the variant out.
ScopedFile FindSource(ApplyRun& run, const SourceVariant& variant)
{
    ScopedFile file(OpenReadOnly(TargetPathOf(run, variant.SourceName)));
    if (!file) return {};
    if (MatchesFingerprint(file.Get(), SourceFingerprint(variant))) return file;
    file.Reset(OpenReadOnly(BackupPathOf(run, variant.SourceName)));
    if (file && MatchesFingerprint(file.Get(), SourceFingerprint(variant))) return file;
    return {};
}

// With an excluded window the decoder's running checksum covers bytes that
// the fingerprint leaves out, so the staged file is fingerprinted instead:
// NewCrc then means the same here as in the already-updated test.
bool IsNewVersion(const ApplyRun& run, FileHandle output, const DecoderResult& decoded)
{
    const CurrentEntry& entry = run.Entry;
    if (entry.Window.Length != 0) return MatchesFingerprint(output, NewFingerprint(run));
    return decoded.OutputCrc == entry.NewCrc && decoded.OutputTotal == entry.NewSize;
}

// A staged file reaches the disk, with its folder's entry, before the
// journal's commit mark: a power cut after the mark must find it whole.
bool FlushStaged(FileHandle file, const std::string& path)
{
    if (!FlushFile(file)) return false;
    const size_t separator = LastSeparator(path);
    if (separator != std::string::npos) FlushFolder(path.substr(0, separator));
    return true;
}

// The checksum of count payload bytes at offset; false when they do not read.
bool PayloadCrc(const ApplyRun& run, int32_t offset, int32_t count, uint32_t& crc)
{
    std::array<uint8_t, PayloadCopySize> buffer;
    crc = CrcStart;
    PayloadReader reader = run.Reader;
    if (!SeekPayload(reader, offset)) return false;
    while (count > 0) {
        const int32_t piece = std::min(count, PayloadCopySize);
        if (!ReadPayloadBytes(reader, buffer.data(), piece)) return false;
        crc = Crc32Update(buffer.data(), piece, crc);
        count -= piece;
    }
    return true;
}

// A file of the run's own in the scratch folder: made afresh, and gone
// whatever the outcome.
struct ScratchFile {
    explicit ScratchFile(std::string path) : Path(std::move(path))
    {
        (void)DeleteForced(Path);
        File.Reset(CreateNew(Path));
    }
    ~ScratchFile()
    {
        File.Reset();
        (void)DeleteForced(Path);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::string Path;
    ScopedFile File;
};

// Decodes variant i of the current entry from source into its output: the
// staged path for the last variant, the next intermediate file otherwise
// (outputPath names it). Every file opened here is closed on return.
ResultCode DecodeVariant(ApplyRun& run, int folderIndex, int i, FileHandle source, std::string& outputPath)
{
    const CurrentEntry& entry = run.Entry;
    const bool last = i + 1 == entry.VariantCount;
    ScopedFile output;
    if (last) {
        outputPath = StagedPathOf(run, folderIndex, entry.Name);
        MakeParentFolders(outputPath);
        output.Reset(CreateNew(outputPath));
    } else {
        output.Reset(NextIntermediateFile(run.Folders[folderIndex].ScratchFolder, outputPath));
    }
    if (!output) return WriteFailureCode();

    // The streams lie one after the other in the payload, where the entry
    // reader has checked that they fit; the decoder reads them there.
    const SourceVariant& variant = entry.Variants[i];
    // Each variant rebuilds the version that the next one accepts.
    const int32_t expectedLength = last ? entry.NewSize : entry.Variants[i + 1].SourceSize;
    DecoderResult decoded;
    if ((variant.DecoderFlags & ReferenceTransformFlag) != 0) {
        const std::string& scratch = run.Folders[folderIndex].ScratchFolder;
        const ScratchFile encodedSource(scratch + "\\" + EncodedSourceName);
        const ScratchFile encodedOutput(scratch + "\\" + EncodedOutputName);
        if (!encodedSource.File || !encodedOutput.File) return WriteFailureCode();
        const TransformedFiles transformed{source, output.Get(), PayloadFile(run.Reader), encodedSource.File.Get(),
                                           encodedOutput.File.Get()};
        decoded = DecodeTransformedVariant(variant, expectedLength, transformed, DrainMessagesSometimes);
    } else {
        DecoderFiles files;
        files.Source = source;
        files.Output = output.Get();
        SetPayloadStreams(files, variant, PayloadFile(run.Reader));
        decoded = DeltaDecoder(variant, expectedLength, files, DrainMessagesSometimes);
    }
    if (decoded.Code != ResultCode::Ok || !last) return decoded.Code;
    if (!IsNewVersion(run, output.Get(), decoded)) return ResultCode::ChecksumMismatch;
    return FlushStaged(output.Get(), outputPath) ? ResultCode::Ok : WriteFailureCode();
}

ResultCode BuildPatchedFile(ApplyRun& run, int folderIndex, bool& staged)
{
    const CurrentEntry& entry = run.Entry;
    if (IsAlreadyUpdated(run, TargetPathOf(run, entry.Name))) {
        PrintMessage(ResultCode::AlreadyUpdated);
        return ResultCode::Ok;
    }

    bool chainBegun = false;
    std::string previousOutput;  // the intermediate file that the next variant reads
    const int variantCount = std::min<int>(entry.VariantCount, MaxVariants);
    for (int i = 0; i < variantCount; ++i) {
        ScopedFile source;
        if (!chainBegun) {
            source = FindSource(run, entry.Variants[i]);
            if (!source) continue;
        } else {
            source.Reset(OpenReadOnly(previousOutput));
        }
        std::string outputPath;
        const ResultCode result =
            source ? DecodeVariant(run, folderIndex, i, source.Get(), outputPath) : ResultCode::BadEntryPointer;
        source.Reset();
        // An intermediate file lives until the next variant has read it; one
        // that a failed decode left half-written goes at once. A failed
        // staged file stays for the clean-up pass.
        if (chainBegun) (void)DeleteForced(previousOutput);
        if (result != ResultCode::Ok && i + 1 < variantCount && !outputPath.empty()) {
            (void)DeleteForced(outputPath);
        }
        if (result != ResultCode::Ok) return result;
        chainBegun = true;
        previousOutput = outputPath;
    }

    if (chainBegun) {
        staged = true;
        PrintMessage(ResultCode::FileDone);
        return ResultCode::Ok;
    }
    PrintMessage(ResultCode::SourceMismatch);
    if (!entry.Optional) return ResultCode::RequiredFileFailed;
    if ((entry.EntryFlags & QuietFlag) == 0) PrintMessage(ResultCode::OptionalFileWarning);
    return ResultCode::Ok;
}

// A name that the engine uses itself, or a file named twice in the package
// (in one section or in two that resolve to the same folder, as the same
// name, in another case, or by its short name), would let one entry's files
// take the place of another's (or of the engine's own): the package is
// damaged, and nothing has been touched yet.
bool IsNameAcceptable(ApplyRun& run)
{
    const std::string& name = run.Entry.Name;
    if (IsReservedEntryName(name, run.BackupFolderName)) return false;
    std::string key = NameKey(LongPathOf(TargetPathOf(run, name)));
    if (std::find(run.SeenNames.begin(), run.SeenNames.end(), key) != run.SeenNames.end()) return false;
    run.SeenNames.push_back(std::move(key));
    return true;
}

// The fingerprint of the current added entry's content in the payload;
// false when it does not read.
bool AddedFingerprint(const ApplyRun& run, FileFingerprint& added)
{
    const CurrentEntry& entry = run.Entry;
    added = {entry.AddedSize, 0, 0, 0};
    return PayloadCrc(run, entry.BodyStart, entry.AddedSize, added.Crc);
}

// Whether the installed file of the current added entry is its content
// already, by size and checksum.
bool AddedFileIsInstalled(ApplyRun& run)
{
    const ScopedFile file(OpenReadOnly(TargetPathOf(run, run.Entry.Name)));
    if (!file || FileLength(file.Get()) != run.Entry.AddedSize) return false;
    FileFingerprint added;
    return AddedFingerprint(run, added) && MatchesFingerprint(file.Get(), added);
}

// Whether something stands where the entry's installed file would go in
// the backup folder: a file in the place of one of its folders, or a folder
// in the place of the copy. The move would fail on every attempt, and must
// not pass for a file in use that a restart would free.
bool BackupPathBlocked(ApplyRun& run)
{
    const std::string& name = run.Entry.Name;
    if (!FilePresent(TargetPathOf(run, name))) return false;  // nothing to keep
    std::string path = BackupPathOf(run, name);
    if (IsDirectory(path)) return true;
    for (;;) {
        const size_t separator = LastSeparator(path);
        if (separator == std::string::npos || separator <= run.CurrentFolder.size()) return false;
        path.resize(separator);
        if (FilePresent(path)) return true;
    }
}

// Whether a path of the entry that the run makes or moves to would pass the
// system's limit: the file itself, its staged copy, its backup copy, and the
// older backup copy kept aside when there is one. Such a file could not be
// made, and the failure would read as a full disk.
bool PathTooLong(const ApplyRun& run, int folderIndex)
{
    const std::string& name = run.Entry.Name;
    const std::string backup = BackupPathOf(run, name);
    std::string longest = FullPathOf(TargetPathOf(run, name));
    for (const std::string& path : {StagedPathOf(run, folderIndex, name), backup}) {
        const std::string full = FullPathOf(path);
        if (full.size() > longest.size()) longest = full;
    }
    if (FilePresent(backup)) {
        const std::string kept = FullPathOf(KeptCopyPathOf(run, folderIndex, name));
        if (kept.size() > longest.size()) longest = kept;
    }
    return longest.size() > MaxFullPathLength;
}

// Whether the entry's installed file, its backup copy and its staged copy
// all stay inside the folder: a linked sub-folder or backup folder would
// have the commit move and replace files elsewhere.
bool StaysInside(const ApplyRun& run, int folderIndex)
{
    const std::string& name = run.Entry.Name;
    const std::string folderKey = ResolvedFolderKey(run.CurrentFolder);
    for (const std::string& path : {TargetPathOf(run, name), BackupPathOf(run, name), StagedPathOf(run, folderIndex, name)}) {
        if (!ResolvesInside(path, folderKey)) return false;
    }
    return true;
}

}  // namespace

FileFingerprint NewFingerprint(const ApplyRun& run)
{
    const CurrentEntry& entry = run.Entry;
    return {entry.NewSize, entry.NewCrc, entry.Window.Start, entry.Window.Length};
}

FileFingerprint SourceFingerprint(const SourceVariant& variant)
{
    return {variant.SourceSize, variant.SourceCrc, variant.Window.Start, variant.Window.Length};
}

void RecordStaged(ApplyRun& run)
{
    const auto ordinal = static_cast<size_t>(run.EntryOrdinal);
    if (run.StagedByRun.size() <= ordinal) run.StagedByRun.resize(ordinal + 1, 0);
    run.StagedByRun[ordinal] = 1;
}

ResultCode BuildEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    DrainMessages();
    // Every pass starts counting entries at 0: a new check pass forgets
    // what the last one saw and staged.
    if (run.EntryOrdinal == 0) {
        run.StagedByRun.clear();
        run.SeenNames.clear();
    }
    if (kind == EntryKind::RegistryBlock) return CheckRegistryBlock(run);
    if (!IsFileKind(kind)) {
        return ResultCode::Ok;
    }
    if (!NameHeldBySystem(run.Entry.Name)) return ResultCode::NameNotHeld;
    if (!IsNameAcceptable(run)) return ResultCode::DamagedPackage;
    if (PathTooLong(run, folderIndex)) return ResultCode::PathTooLong;
    if (!StaysInside(run, folderIndex)) return ResultCode::LinkLeadsOutside;
    if (BackupPathBlocked(run)) return ResultCode::BackupBlocked;
    if (kind == EntryKind::RemovedFile) return ResultCode::Ok;
    PrintMessage(ResultCode::PreparingFile);
    AtPausePoint();
    bool staged = false;
    ResultCode result = ResultCode::Ok;
    if (kind == EntryKind::PatchedFile) {
        result = BuildPatchedFile(run, folderIndex, staged);
    } else if (AddedFileIsInstalled(run)) {
        // Staging it again would put the copy in place into the backup
        // folder, over the user's own file that the first run kept there.
        PrintMessage(ResultCode::AlreadyUpdated);
    } else {
        result = StageAddedFile(run, folderIndex);
        staged = result == ResultCode::Ok;
    }
    if (staged) RecordStaged(run);
    return result;
}

ResultCode StageAddedFile(ApplyRun& run, int folderIndex)
{
    const CurrentEntry& entry = run.Entry;
    const std::string stagedPath = StagedPathOf(run, folderIndex, entry.Name);
    MakeParentFolders(stagedPath);
    PayloadReader content = run.Reader;
    ScopedFile file(CreateNew(stagedPath));
    if (!file || !SeekPayload(content, entry.BodyStart) || !CopyPayloadToFile(content, entry.AddedSize, file.Get()) || !FlushStaged(file.Get(), stagedPath))
        return WriteFailureCode();
    file.Reset();
    PrintMessage(ResultCode::FileDone);
    return ResultCode::Ok;
}

std::string ResolvedFolderKey(const std::string& folder)
{
    const std::string resolved = ResolvedPathOf(folder);
    return resolved.empty() ? std::string() : NameKey(resolved);
}

bool ResolvesInside(const std::string& path, const std::string& folderKey)
{
    if (folderKey.empty()) return true;
    const std::string resolved = ResolvedPathOf(path);
    return resolved.empty() || KeyLiesIn(NameKey(resolved), folderKey);
}

bool StagedFileIsIntact(ApplyRun& run, const std::string& stagedPath, EntryKind kind)
{
    FileFingerprint expected = NewFingerprint(run);
    if (kind == EntryKind::AddedFile && !AddedFingerprint(run, expected)) return false;
    const ScopedFile file(OpenReadOnly(stagedPath));
    return file && MatchesFingerprint(file.Get(), expected);
}

FileHandle NextIntermediateFile(const std::string& scratchFolder, std::string& path)
{
    path = scratchFolder + "\\" + (Session.SecondIntermediateNext ? IntermediateName2 : IntermediateName1);
    Session.SecondIntermediateNext = !Session.SecondIntermediateNext;
    (void)DeleteForced(path);  // a leftover of an earlier run
    MakeParentFolders(path);
    return CreateNew(path);
}

bool CopyPayloadToFile(PayloadReader& reader, int32_t count, FileHandle file)
{
    std::array<uint8_t, PayloadCopySize> buffer;
    while (count > 0) {
        const int32_t piece = std::min(count, PayloadCopySize);
        if (!ReadPayloadBytes(reader, buffer.data(), piece) || !WriteBytes(file, buffer.data(), piece)) return false;
        count -= piece;
    }
    return true;
}
