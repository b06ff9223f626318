// The payload and its framing; see payload_assembly.h.
#include "builder/making/payload_assembly.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "builder/encoder/deflate_backends.h"
#include "builder/encoder/transformed_delta.h"
#include "builder/inputs/mapped_file.h"
#include "builder/inputs/program_files.h"
#include "builder/writing/local_dos_time.h"
#include "builder/writing/package_writer.h"
#include "package/entry_format.h"

namespace {

// What the builder writes into text block 1, which the applier reads past.
constexpr std::string_view BuilderMark = "qrvbuild " QRV_BUILDER_VERSION;

// A view of the file rather than a copy: the encoder only reads it, and the
// system may drop its pages and read them again when memory runs short.
bool ReadContent(const ScannedFile& file, MappedFile& content, std::string& error)
{
    errno = 0;
    if (!MapFile(file.FullPath, content)) {
        error = file.FullPath + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    if (static_cast<int64_t>(content.Bytes.size()) != file.Size) {
        error = file.FullPath + ": changed while it was read";
        return false;
    }
    return true;
}

// Notes where the bulk of a just-written entry lies, for the compressor.
// Runs of a variant's stream 3 and added contents of 64 KiB or more count.
constexpr size_t MinBulk = 64 << 10;

void NoteBulk(std::vector<std::pair<size_t, size_t>>& bulk, size_t start, size_t length)
{
    if (length >= MinBulk) bulk.emplace_back(start, length);
}

// The layout of a patched entry as WritePatchedFile lays it out: kind,
// fixed part, name, then per variant its source name, record and streams.
void NotePatchedBulk(const PatchedFileFields& entry, size_t entryStart, size_t entryEnd,
                     std::vector<std::pair<size_t, size_t>>& bulk)
{
    std::vector<std::pair<size_t, size_t>> found;
    size_t at = entryStart + 1 + PatchedFixed::Size + 1 + entry.Name.size();
    for (const VariantData& variant : entry.Variants) {
        at += 1 + variant.Record.SourceName.size() + VariantRecord::Size;
        const size_t before = at + variant.Streams[0].size() + variant.Streams[1].size() + variant.Streams[2].size();
        if (variant.Streams[3].size() >= MinBulk) found.emplace_back(before, variant.Streams[3].size());
        for (const ByteVector& stream : variant.Streams) at += stream.size();
    }
    // Only a layout that adds up is trusted; otherwise all of it stays dense.
    if (at == entryEnd && (entry.EntryFlags & HasWindowsFlag) == 0) bulk.insert(bulk.end(), found.begin(), found.end());
}

// The level sets the encoder's effort as well as the compression's. The
// priced parse costs encoding time: at the default level only on close
// versions of text, where it pays at little cost; at max on everything.
// The fast level makes only the judged regions, with no payload estimate
// between two kinds: on the esbuild, 7za and libvips pairs they were as
// small or smaller but for near esbuild (+2 %), at a sixth less CPU.
EncoderTuning TuningFor(const MakeOptions& options)
{
    EncoderTuning tuning = options.Tuning;
    tuning.Priced = options.Level == CompressionLevel::Max       ? PricedParse::Always
                    : options.Level == CompressionLevel::Default ? PricedParse::CloseText
                                                                 : PricedParse::Off;
    tuning.EveryScan = options.Level == CompressionLevel::Max;
    if (options.Level == CompressionLevel::Fast) tuning.Costs.Judged = CostJudged::Only;
    return tuning;
}

// The fast level scans a Windows program once, against the source alone:
// the second scan, which also aligns to earlier output, costs as much
// again there, and its gain is a few percent. Text keeps it: it costs
// little on text and pays more.
EncoderTuning TuningForTarget(const EncoderTuning& tuning, const MakeOptions& options, std::span<const uint8_t> target)
{
    EncoderTuning chosen = tuning;
    if (options.Level == CompressionLevel::Fast && StartsAsWindowsProgram(target))
        chosen.MinOutputMatch = 0;
    return chosen;
}

// Readers of the original format (its deflate payload) know no transformed
// variants. Below --level max the first transformed delta that rebuilds is
// taken without making the others: on executables it has always been the
// smallest, and each other try costs a full encode.
DeltaTries TriesFor(const MakeOptions& options)
{
    if (options.Payload == PayloadChoice::Deflate || options.NoTransform) return DeltaTries::Plain;
    return options.Level == CompressionLevel::Max ? DeltaTries::All : DeltaTries::FirstThatWorks;
}

// A moved file's delta pays only when it compresses smaller than the file:
// the sketch that chose its source is a guess. Both sides are judged
// compressed, since a delta's streams are mostly zero bytes.
bool DeltaPays(const PatchedFileFields& entry, size_t wholeEstimate)
{
    size_t delta = 0;
    for (const VariantData& variant : entry.Variants) delta += EstimatedSize(variant);
    return delta < wholeEstimate;
}

// The variants of a patched entry, each named by its source when that lies
// under another name.
bool EncodeChain(const PlannedEntry& planned, const MakeOptions& options, ProgressBar& bar, PatchedFileFields& entry,
                 size_t& wholeEstimate, std::string& error)
{
    entry.Name = planned.Name;
    entry.EntryFlags = planned.EntryFlags;
    entry.NewTime = options.NoTimes ? 0 : DosDateTimeOf(planned.New->ModifiedTime);
    // Variant i rebuilds the content that variant i + 1 accepts; the last
    // one rebuilds the new version.
    const EncoderTuning tuning = TuningFor(options);
    const DeltaTries tries = TriesFor(options);
    MappedFile source;
    MappedFile target;
    if (!ReadContent(*planned.Chain.front(), source, error)) return false;
    for (size_t i = 0; i < planned.Chain.size(); ++i) {
        const bool last = i + 1 == planned.Chain.size();
        if (!ReadContent(last ? *planned.New : *planned.Chain[i + 1], target, error)) return false;
        const int64_t before = bar.BytesDone;
        std::string detail = planned.Path;
        if (planned.Chain.size() > 1)
            detail += " (" + std::to_string(i + 1) + " of " + std::to_string(planned.Chain.size()) + ")";
        const auto progress = [&](std::string_view stage, int64_t done) {
            bar.BytesDone = before + done;
            ShowProgress(bar, stage, detail);
        };
        VariantData variant;
        if (!EncodeBestDelta(source.Bytes, target.Bytes, tries, variant, TuningForTarget(tuning, options, target.Bytes),
                             progress)) {
            error = planned.Chain[i]->FullPath + ": the delta encoder failed on this version";
            return false;
        }
        if (planned.Chain[i]->Key != planned.Key) variant.Record.SourceName = planned.Chain[i]->Name;
        bar.BytesDone = before + static_cast<int64_t>(target.Bytes.size());
        entry.Variants.push_back(std::move(variant));
        std::swap(source, target);
    }
    entry.NewSize = static_cast<int32_t>(source.Bytes.size());
    entry.NewCrc = Crc32Of(source.Bytes);
    if (planned.Moved) wholeEstimate = QuickDeflatedSize(source.Bytes);
    return true;
}

bool AppendAdded(const PlannedEntry& planned, const MakeOptions& options, ByteVector& payload,
                 std::vector<std::pair<size_t, size_t>>& bulk, std::string& error)
{
    MappedFile content;
    if (!ReadContent(*planned.New, content, error)) return false;
    const uint32_t time = options.NoTimes ? 0 : DosDateTimeOf(planned.New->ModifiedTime);
    if (!WriteAddedFile(payload, planned.Name, content.Bytes, time)) {
        error = planned.New->FullPath + ": does not fit the package format";
        return false;
    }
    NoteBulk(bulk, payload.size() - content.Bytes.size(), content.Bytes.size());
    return true;
}

// A patched entry, or the file whole (added is then set) when a moved
// file's delta does not pay.
bool AppendPatched(const PlannedEntry& planned, const MakeOptions& options, ProgressBar& bar, ByteVector& payload,
                   std::vector<std::pair<size_t, size_t>>& bulk, MakeSummary& summary, bool& added,
                   std::string& error)
{
    PatchedFileFields entry;
    size_t wholeEstimate = 0;
    if (!EncodeChain(planned, options, bar, entry, wholeEstimate, error)) return false;
    added = planned.Moved && !DeltaPays(entry, wholeEstimate);
    if (added) return AppendAdded(planned, options, payload, bulk, error);
    summary.Variants += static_cast<int>(entry.Variants.size());
    for (const VariantData& variant : entry.Variants) {
        summary.Transformed += (variant.Record.DecoderFlags & ReferenceTransformFlag) != 0 ? 1 : 0;
        summary.WithHandlerTables += (variant.Record.DecoderFlags & ReferenceHandlerTablesFlag) != 0 ? 1 : 0;
    }
    const size_t start = payload.size();
    if (!WritePatchedFile(payload, entry)) {
        error = planned.New->FullPath + ": does not fit the package format";
        return false;
    }
    NotePatchedBulk(entry, start, payload.size(), bulk);
    return true;
}

bool AppendEntries(const std::vector<PlannedEntry>& plan, const MakeOptions& options, ProgressBar& bar,
                   ByteVector& payload, std::vector<std::pair<size_t, size_t>>& bulk, MakeSummary& summary,
                   std::string& error)
{
    for (size_t index = 0; index < plan.size(); ++index) {
        const PlannedEntry& planned = plan[index];
        switch (planned.Kind) {
        case PlanKind::Patched: {
            bool added = false;
            if (!AppendPatched(planned, options, bar, payload, bulk, summary, added, error)) return false;
            ++(added ? summary.Added : summary.Patched);
            // The summary's items follow the plan: this one is added whole.
            if (added && index < summary.Items.size() && summary.Items[index].Path == planned.Path)
                summary.Items[index] = PlanItem{"add", planned.Path, "", planned.New->Size, {}, ""};
            break;
        }
        case PlanKind::Added:
            if (!AppendAdded(planned, options, payload, bulk, error)) return false;
            ++summary.Added;
            break;
        case PlanKind::Retired:
            if (!WriteRemovedFile(payload, planned.Name)) {
                error = planned.Path + ": does not fit the package format";
                return false;
            }
            ++summary.Retired;
            break;
        }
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

// An .xz stream below this share of the quick deflate's size is not beaten
// by the full deflate. The full deflate came out 0.74 to 0.99 times the
// quick one; under 0.9 only on payloads of zero runs, where the .xz stream
// was smaller still by far (0.64 of the quick one). On the executable pairs
// measured the .xz stream was 0.64 to 0.90 times the quick deflate and
// always the smaller; on text (0.996) the full deflate now and then wins.
constexpr double DeflateHopeless = 0.92;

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

bool BuildPackageBytes(const MakeOptions& options, std::span<const uint8_t> stub, const AssembledPayload& assembled,
                       const std::string& description, std::vector<uint8_t>& package, std::string& error)
{
    PackageParts parts;
    parts.Stub = stub;
    parts.TextBlock1 = BytesOf(BuilderMark);
    parts.Description = BytesOf(description);
    const ByteVector& payload = assembled.Bytes;
    const auto& bulk = assembled.Bulk;
    const std::span<const uint8_t> whole(payload);
    parts.FolderData = whole.subspan(assembled.TextsSize);
    if (assembled.ExtensionLength > 0)
        AnnounceExtension(parts.OtherFlags, parts.OpaqueBlock, static_cast<uint32_t>(assembled.ExtensionOffset),
                          static_cast<uint32_t>(assembled.ExtensionLength));
    const PayloadChoice choice = options.Payload;
    const bool fast = options.Level == CompressionLevel::Fast;
    parts.LzmaQuick = fast;
    bool ok = true;
    if (choice == PayloadChoice::Stored || choice == PayloadChoice::Lzma || (fast && choice == PayloadChoice::Auto)) {
        // At --level fast the quick .xz stream alone: it is smaller than
        // zlib's level 9 on every pair measured, and takes a fraction of
        // its time.
        parts.Compressed = choice != PayloadChoice::Stored;
        parts.Lzma = choice != PayloadChoice::Stored;
        ok = BuildPackage(parts, package);
    } else if (fast) {
        parts.Compressed = true;
        parts.Level = 9;
        ok = BuildPackage(parts, package);
    } else {
        // Auto: an .xz stream, or deflate where it is smaller (on text,
        // now and then). The full deflate costs about as much as the .xz
        // stream and loses on nearly everything else, so it runs only where
        // a quick deflate comes near the .xz stream.
        parts.Compressed = true;
        std::vector<uint8_t> lzma;
        if (choice == PayloadChoice::Auto) {
            parts.Lzma = true;
            if (!BuildPackage(parts, lzma)) lzma.clear();
            parts.Lzma = false;
            // The payload areas compared, without the stub in front.
            if (!lzma.empty() && static_cast<double>(lzma.size() - stub.size()) <
                                     DeflateHopeless * static_cast<double>(QuickDeflatedSize(whole))) {
                package = std::move(lzma);
                return true;
            }
        }
        std::vector<uint8_t> area;
        if (!RawDeflateSegments(whole, SegmentsOf(whole.size(), bulk), options.Level, area)) {
            error = "the deflate encoder failed (out of memory?)";
            return false;
        }
        ok = FramePayloadArea(parts, area, package);
        if (!lzma.empty() && (!ok || lzma.size() < package.size())) {
            package = std::move(lzma);
            ok = true;
        }
    }
    if (!ok) error = "the package would reach 2 GiB, more than the applier can read";
    return ok;
}

}  // namespace

bool AssemblePayload(const std::vector<PlannedEntry>& plan, const MakeOptions& options,
                     const FolderRecord& folder, const std::string& backupFolder, const std::string& description,
                     const PackageExtension& extension, const std::vector<std::vector<uint8_t>>& registryBodies,
                     ProgressBar& bar,
                     AssembledPayload& payload, MakeSummary& summary, std::string& error)
{
    ByteVector& bytes = payload.Bytes;
    PutBytes(bytes, BytesOf(BuilderMark));
    PutBytes(bytes, BytesOf(description));
    payload.TextsSize = bytes.size();
    if (!WriteFolderRecord(bytes, folder) || !WriteSectionStart(bytes, backupFolder)) {
        error = "the folder record does not fit the package format";
        return false;
    }
    if (!AppendEntries(plan, options, bar, bytes, payload.Bulk, summary, error)) return false;
    for (const std::vector<uint8_t>& body : registryBodies) {
        if (!WriteRegistryBlock(bytes, body)) {
            error = "a registry block does not fit the package format";
            return false;
        }
        ++summary.RegistryBlocks;
    }
    WriteEndOfSection(bytes);
    // Behind the last section, where readers of the original format never look.
    if (!extension.Empty()) {
        payload.ExtensionOffset = bytes.size();
        AppendExtensionArea(extension, bytes);
        payload.ExtensionLength = bytes.size() - payload.ExtensionOffset;
    }
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        error = "the payload would reach 2 GiB, more than the applier can read";
        return false;
    }
    return true;
}

bool FramePackage(const MakeOptions& options, std::span<const uint8_t> stub, const AssembledPayload& payload,
                  const std::string& description, std::vector<uint8_t>& package, std::string& error)
{
    return BuildPackageBytes(options, stub, payload, description, package, error);
}
