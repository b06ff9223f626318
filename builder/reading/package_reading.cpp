// Package reading over the applier's loader (LoadPackage), payload reader
// and entry reader (ReadEntryRecord), into the caller's PackageContents.
#include "builder/reading/package_reading.h"

#include <algorithm>
#include <array>

#include "base/result_code.h"
#include "builder/reading/stub_image.h"
#include "builder/reading/stub_manifest.h"
#include "package/container_format.h"
#include "package/entry_reader.h"
#include "package/folder_records.h"
#include "package/loader.h"
#include "package/package_extent.h"
#include "package/registry_block.h"
#include "support/utf8_files.h"

namespace {

// A stub is a few hundred KiB; of anything far larger in front of the
// header only the start is read.
constexpr int64_t MaxStubRead = 64 << 20;

// Each text continues the sentence that OpenPackage begins with the path and a colon. A code
// without a case of its own is shown by its number.
std::string LoadFailure(ResultCode code)
{
    switch (code) {
    case ResultCode::CannotOpenPackage:
        return "cannot be opened";
    case ResultCode::UnreadablePackage:
        return "holds no package (its trailer or header does not read)";
    case ResultCode::TempSpaceFull:
        return "cannot be extracted: no room for a temporary file";
    case ResultCode::DamagedPackage:
        return "has a damaged payload";
    case ResultCode::NotAPackage:
        return "has damaged text blocks";
    default:
        return "does not load (result code " + std::to_string(static_cast<int>(code)) + ")";
    }
}

// The block of entry, read with the applier's own reader.
std::vector<RegistryItem> ReadRegistryItems(PayloadReader& reader, const CurrentEntry& entry)
{
    std::vector<RegistryItem> items;
    // The payload offset just past the body, handed to ReadRegistryCommand as the limit for each
    // command.
    const int32_t blockEnd = entry.BodyStart + entry.BodyLength;
    RegistryHeader header;
    if (!SeekPayload(reader, entry.BodyStart) || !ReadRegistryHeader(reader, header)) {
        // A header that does not read leaves this single item. The entry itself is still accepted,
        // so a damaged body shows in the items and does not make OpenPackage fail.
        items.push_back({RegistryItem::Damaged});
        return items;
    }
    items.push_back({RegistryItem::Check, header.RootKey, header.SubKey, header.ValueName});
    RegistryCommand command;
    for (;;) {
        switch (ReadRegistryCommand(reader, blockEnd, command)) {
        case RegistryStep::End: items.push_back({RegistryItem::End}); return items;
        case RegistryStep::Damaged: items.push_back({RegistryItem::Damaged}); return items;
        case RegistryStep::Command: break;
        }
        if (command.Code == RegistryCommandCode::OpenKey) {
            items.push_back({RegistryItem::OpenKey, command.RootKey, command.SubKey});
        } else {
            // The command object is reused from round to round, so the value is cut to Length
            // instead of taking Data whole.
            items.push_back({RegistryItem::SetValue, 0, {}, command.ValueName, command.Type,
                             {command.Data.begin(), command.Data.begin() + command.Length}});
        }
    }
}

}  // namespace

// Needs the payload still open, so it cannot follow ClosePackage. The copy goes in pieces of at
// most 65536 bytes, and a short read or write gives NoFile, never a partial file.
FileHandle PayloadPieceFile(const PackageContents& contents, int32_t offset, int32_t count)
{
    PayloadReader reader = contents.Package.Reader();
    ScopedFile file(CreateTempFile());
    if (!file || !SeekPayload(reader, offset)) return NoFile;
    std::vector<uint8_t> buffer(1 << 16);
    for (int32_t left = count; left > 0;) {
        const int32_t n = std::min<int32_t>(left, static_cast<int32_t>(buffer.size()));
        if (!ReadPayloadBytes(reader, buffer.data(), n) || !WriteBytes(file.Get(), buffer.data(), n)) return NoFile;
        left -= n;
    }
    // The writes left the position at the end; callers expect to read from the start.
    if (SeekTo(file.Get(), 0) != 0) return NoFile;
    return file.Release();
}

namespace {

// The loader says only "damaged" for a signature that does not fit. Also
// takes the file's size.
bool CheckSignatureFits(const std::string& path, PackageContents& contents, std::string& error)
{
    ScopedFile package(OpenReadOnlyUtf8(path));
    if (!package) return true;  // the loader says it cannot be opened
    const int32_t length = FileLength(package.Get());
    // Set before the check, so the size is known even when the signature is refused.
    contents.FileSize = length;
    // Other results pass, because LoadPackageFrom reports them with a more exact code. The extent
    // found here is what ReadAreaAndStub later measures from.
    if (LocatePackage(package.Get(), length, contents.Extent) == ResultCode::DamagedPackage) {
        error = path + ": is damaged: its security directory entry does not describe a certificate table "
                       "that follows the package and ends the file";
        return false;
    }
    return true;
}

// The payload area's size (the trailer's distance less header and trailer)
// and what the stub in front of the header is: its architecture and the
// rights its manifest asks for.
void ReadAreaAndStub(const std::string& path, PackageContents& contents)
{
    // Nothing in this function makes the opening fail: when a read does not succeed, the fields
    // not yet set keep their defaults, such as "unknown" for the architecture.
    ScopedFile package(OpenReadOnlyUtf8(path));
    std::array<uint8_t, 4> distance{};
    if (!package) return;
    int64_t stubSize = 4096;  // the PE header lies within the first pages
    if (SeekTo(package.Get(), contents.Extent.End - Container::TrailerSize) >= 0 &&
        ReadBytes(package.Get(), distance.data(), 4)) {
        const uint32_t span = Container::LoadLe32(distance.data());
        contents.AreaSize = static_cast<int64_t>(span) - Container::MinDistance;
        // The distance counts back from the package's end to the header, so what remains in front
        // is the stub. With an end at 500000 and a span of 400000 the stub is the first 100000
        // bytes.
        stubSize = contents.Extent.End - static_cast<int64_t>(span);
    }
    // The lower bound keeps the buffer usable when the span reaches back to the file's start or
    // beyond it. The upper bound, 67108864 bytes, limits the memory and fits the int32_t count
    // passed below.
    std::vector<uint8_t> stub(static_cast<size_t>(std::clamp<int64_t>(stubSize, 1, MaxStubRead)));
    int32_t got = 0;
    if (SeekTo(package.Get(), 0) != 0 ||
        !ReadBytesCounted(package.Get(), stub.data(), static_cast<int32_t>(stub.size()), got) || got <= 0)
        return;
    // The file may end before the buffer is full; only bytes really read may be examined.
    stub.resize(static_cast<size_t>(got));
    contents.StubArch = StubArchName(StubArchOf(stub));
    StubElevation elevation = StubElevation::Admin;
    // On false the initial value of elevation is not used: Elevation stays "unknown" and
    // ElevationProblem can carry the reason.
    if (StubElevationOf(stub, elevation, contents.ElevationProblem))
        contents.Elevation = StubElevationName(elevation);
}

// Text block 1, the folder record and the backup folder's name.
bool ReadPayloadStart(const std::string& path, PayloadReader& reader, PackageContents& contents, std::string& error)
{
    // The string must have its full length first, as the read writes straight into its storage.
    contents.TextBlock1.resize(contents.Header.TextLength1());
    if (!SeekPayload(reader, 0) ||
        !ReadPayloadBytes(reader, contents.TextBlock1.data(), static_cast<int32_t>(contents.TextBlock1.size()))) {
        error = path + ": text block 1 does not read";
        return false;
    }
    // The seek makes this independent of where text block 1 ended. The backup folder name below
    // has no seek and is read from where the folder record stops, so the two must stay in this
    // order.
    if (!SeekPayload(reader, contents.Package.FolderRecordsStart) || !ReadFolderRecord(reader, contents.Folder)) {
        error = path + ": the folder record does not read or has a kind this format does not know";
        return false;
    }
    // Entry records are expected right after the backup folder name, so a second folder record
    // would be misread as entries.
    if ((contents.Folder.Flags & MoreFoldersFlag) != 0) {
        error = path + ": the folder record announces a further folder, which no package of this format has";
        return false;
    }
    if (!ReadPayloadString(reader, contents.BackupFolderName)) {
        error = path + ": the backup folder name does not read";
        return false;
    }
    return true;
}

// A registry block's bytes and commands, the reader left after it.
bool ReadRegistryEntry(const std::string& path, PayloadReader& reader, PackageEntry& entry, std::string& error)
{
    // Where the entry reader stopped: the end of the raw body and the start of the next record.
    // Both passes over the body below move the reader, so this must be taken first.
    const int32_t next = PayloadPosition(reader);
    entry.Registry.resize(static_cast<size_t>(next - entry.Fields.BodyStart));
    if (!SeekPayload(reader, entry.Fields.BodyStart) ||
        !ReadPayloadBytes(reader, entry.Registry.data(), static_cast<int32_t>(entry.Registry.size()))) {
        error = path + ": a registry block does not read";
        return false;
    }
    entry.RegistryItems = ReadRegistryItems(reader, entry.Fields);
    // The command reader can stop before the end of a damaged block; without this seek the next
    // record would be read from the middle of the body.
    if (!SeekPayload(reader, next)) {
        error = path + ": a registry block does not read";
        return false;
    }
    return true;
}

// Starts at the reader's current position, which ReadPayloadStart leaves behind the backup folder
// name. The loop ends only at an end-of-section record, which is not stored, or at a failure;
// entries read before a failure stay in contents.
bool ReadEntries(const std::string& path, PayloadReader& reader, PackageContents& contents, std::string& error)
{
    for (;;) {
        const int32_t recordStart = PayloadPosition(reader);
        // A new entry each round, so no field or registry item of the previous one carries over.
        PackageEntry entry;
        uint8_t kind = 0;
        if (!ReadEntryRecord(reader, entry.Fields, kind)) {
            error = path + ": the entry record at payload offset " + std::to_string(recordStart) +
                    " is damaged (the applier stops there with message 37)";
            return false;
        }
        if (kind == static_cast<uint8_t>(EntryKind::EndOfSection)) return true;
        entry.Kind = kind;
        if (kind == static_cast<uint8_t>(EntryKind::RegistryBlock) && !ReadRegistryEntry(path, reader, entry, error))
            return false;
        contents.Entries.push_back(std::move(entry));
    }
}

}  // namespace

bool OpenPackage(const std::string& path, PackageContents& contents, std::string& error)
{
    // Clears the results of an earlier call, so that a failure below does not leave old fields
    // beside new ones.
    contents = PackageContents{};
    if (!CheckSignatureFits(path, contents, error)) return false;
    // The path is opened anew, since CheckSignatureFits keeps its handle to itself.
    const ResultCode loaded = LoadPackageFrom(OpenReadOnlyUtf8(path), contents.Package);
    if (loaded != ResultCode::Ok) {
        error = path + ": " + LoadFailure(loaded);
        return false;
    }
    PayloadReader reader = contents.Package.Reader();
    contents.Header = contents.Package.Header;
    contents.PayloadSize = PayloadLength(reader);
    ReadAreaAndStub(path, contents);
    contents.Description = contents.Package.Description;
    contents.Extension = contents.Package.Extension;
    // The order is fixed: ReadEntries continues with the same reader from the position that
    // ReadPayloadStart reached, and && skips it when that failed.
    return ReadPayloadStart(path, reader, contents, error) && ReadEntries(path, reader, contents, error);
}

// Header, texts and entries in contents remain readable; only what needs the payload, such as
// PayloadPieceFile, stops being possible.
void ClosePackage(PackageContents& contents)
{
    contents.Package.Payload.Reset();
}
