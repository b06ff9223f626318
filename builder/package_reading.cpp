// Package reading over the applier's loader (LoadPackage, ReadPayloadBytes,
// ReadPayloadString) and entry reader (ReadEntryRecord), all through State.
#include "builder/package_reading.h"

#include <sys/stat.h>

#include <array>

#include "base/result_code.h"
#include "builder/stub_image.h"
#include "package/container_format.h"
#include "package/entry_reader.h"
#include "package/folder_records.h"
#include "package/loader.h"
#include "package/package_extent.h"
#include "package/registry_block.h"

namespace {

// Opens a package by running the applier's loader over the global State, and copies what it finds
// into a PackageContents. After loading, OpenPackage reads the payload in order: text block 1, the
// folder record, the backup folder name, then entry records up to the end-of-section kind. These
// reads share the one position of State.PayloadFile, so their order matters, and a detour into a
// registry block has to seek back afterwards. PayloadPieceFile reads from the same open file, so
// it belongs between OpenPackage and ClosePackage. Failures are told as the path followed by a
// reason.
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

// The block at State.Entry, read with the applier's own reader.
std::vector<RegistryItem> ReadRegistryItems()
{
    std::vector<RegistryItem> items;
    const int32_t blockEnd = State.Entry.BodyStart + State.Entry.BodyLength;
    RegistryHeader header;
    if (SeekTo(State.PayloadFile, State.Entry.BodyStart) != State.Entry.BodyStart || !ReadRegistryHeader(header)) {
        // Damage becomes an item, not an error: the entry stays in the list, and its items end at
        // the place where reading stopped.
        items.push_back({RegistryItem::Damaged});
        return items;
    }
    items.push_back({RegistryItem::Check, header.RootKey, header.SubKey, header.ValueName});
    RegistryCommand command;
    for (;;) {
        switch (ReadRegistryCommand(blockEnd, command)) {
        case RegistryStep::End: items.push_back({RegistryItem::End}); return items;
        case RegistryStep::Damaged: items.push_back({RegistryItem::Damaged}); return items;
        // This break leaves only the switch; the command is then stored below, and the loop goes
        // on to the next one.
        case RegistryStep::Command: break;
        }
        if (command.Code == RegistryCommandCode::OpenKey) {
            items.push_back({RegistryItem::OpenKey, command.RootKey, command.SubKey});
        } else {
            // A set-value command carries no root or key of its own here, so both stay empty.
            // Length, not the size of Data, says how many bytes belong to the value.
            items.push_back({RegistryItem::SetValue, 0, {}, command.ValueName, command.Type,
                             {command.Data.begin(), command.Data.begin() + command.Length}});
        }
    }
}

}  // namespace

// Copies through a 65536-byte buffer: 150000 bytes take two full rounds and one of 18928. A count
// of zero gives an empty file. The handle goes to the caller only through Release at the end, and
// the position of State.PayloadFile is moved by the copying.
FileHandle PayloadPieceFile(int32_t offset, int32_t count)
{
    ScopedFile file(CreateTempFile());
    if (!file || SeekTo(State.PayloadFile, offset) != offset) return NoFile;
    std::vector<uint8_t> buffer(1 << 16);
    for (int32_t left = count; left > 0;) {
        const int32_t n = std::min<int32_t>(left, static_cast<int32_t>(buffer.size()));
        if (!ReadPayloadBytes(buffer.data(), n) || !WriteBytes(file.Get(), buffer.data(), n)) return NoFile;
        left -= n;
    }
    if (SeekTo(file.Get(), 0) != 0) return NoFile;
    return file.Release();
}

bool OpenPackage(const std::string& path, PackageContents& contents, std::string& error)
{
    // Has to come before State is replaced, because a fresh RunState would lose the handle of a
    // payload file that is still open.
    ClosePackage();
    State = RunState{};
    State.PackagePath = path;
    contents = PackageContents{};
    {
        // The loader says only "damaged" for a signature that does not fit.
        ScopedFile package(OpenReadOnly(path));
        // Only the signature case is answered here. A file that does not open, or another result
        // from LocatePackage, is left to LoadPackage, which has its own code for it. The call also
        // fills contents.Extent, which the trailer read below relies on.
        if (package &&
            LocatePackage(package.Get(), FileLength(package.Get()), contents.Extent) == ResultCode::DamagedPackage) {
            error = path + ": is damaged: its security directory entry does not describe a certificate table "
                           "that follows the package and ends the file";
            return false;
        }
    }
    const ResultCode loaded = LoadPackage();
    if (loaded != ResultCode::Ok) {
        error = path + ": " + LoadFailure(loaded);
        return false;
    }
    struct stat info {};
    // If stat fails, FileSize keeps its default and the package is still read.
    if (stat(path.c_str(), &info) == 0) contents.FileSize = info.st_size;
    contents.Header = State.Header;
    contents.PayloadSize = FileLength(State.PayloadFile);
    // The trailer's distance less header and trailer.
    {
        ScopedFile package(OpenReadOnly(path));
        std::array<uint8_t, 4> distance{};
        // The distance is the little-endian number in the trailer's first four bytes. It is
        // widened to 64 bits before the subtraction so that a small value cannot wrap. If the read
        // fails, AreaSize keeps its default.
        if (package && SeekTo(package.Get(), contents.Extent.End - Container::TrailerSize) >= 0 &&
            ReadBytes(package.Get(), distance.data(), 4))
            contents.AreaSize = static_cast<int64_t>(Container::LoadLe32(distance.data())) - Container::MinDistance;
        // The stub's PE header lies within its first pages.
        std::vector<uint8_t> start(4096);
        int32_t got = 0;
        if (package && SeekTo(package.Get(), 0) == 0 &&
            ReadBytesCounted(package.Get(), start.data(), static_cast<int32_t>(start.size()), got) && got > 0) {
            // A file shorter than 4096 bytes fills only part of the buffer; the cut keeps the zero
            // padding out of what StubArchOf examines.
            start.resize(static_cast<size_t>(got));
            contents.StubArch = StubArchName(StubArchOf(start));
        }
    }
    contents.Description = State.Description;
    contents.TextBlock1.resize(State.Header.TextLength1());
    if (SeekTo(State.PayloadFile, 0) != 0 ||
        !ReadPayloadBytes(contents.TextBlock1.data(), static_cast<int32_t>(contents.TextBlock1.size()))) {
        error = path + ": text block 1 does not read";
        return false;
    }

    if (SeekTo(State.PayloadFile, State.FolderRecordsStart) != State.FolderRecordsStart ||
        !ReadFolderRecord(contents.Folder)) {
        error = path + ": the folder record does not read or has a kind this format does not know";
        return false;
    }
    if ((contents.Folder.Flags & MoreFoldersFlag) != 0) {
        error = path + ": the folder record announces a further folder, which no package of this format has";
        return false;
    }
    // Read from where ReadFolderRecord stopped, without a seek, so nothing that moves the position
    // may come between the two.
    if (!ReadPayloadString(contents.BackupFolderName)) {
        error = path + ": the backup folder name does not read";
        return false;
    }
    State.BackupFolderName = contents.BackupFolderName;
    for (;;) {
        // Taken before the read, since after a failure the position no longer tells where the
        // record began.
        const int32_t recordStart = CurrentPosition(State.PayloadFile);
        uint8_t kind = 0;
        if (!ReadEntryRecord(kind)) {
            error = path + ": the entry record at payload offset " + std::to_string(recordStart) +
                    " is damaged (the applier stops there with message 37)";
            return false;
        }
        if (kind == static_cast<uint8_t>(EntryKind::EndOfSection)) break;
        PackageEntry entry;
        entry.Kind = kind;
        // A copy is needed because the next ReadEntryRecord fills State.Entry again.
        entry.Fields = State.Entry;
        if (kind == static_cast<uint8_t>(EntryKind::RegistryBlock)) {
            // The position after ReadEntryRecord is where the loop expects the next record, and
            // the raw block runs from BodyStart up to it.
            const int32_t next = CurrentPosition(State.PayloadFile);
            entry.Registry.resize(static_cast<size_t>(next - State.Entry.BodyStart));
            if (SeekTo(State.PayloadFile, State.Entry.BodyStart) != State.Entry.BodyStart ||
                !ReadPayloadBytes(entry.Registry.data(), static_cast<int32_t>(entry.Registry.size()))) {
                error = path + ": a registry block does not read";
                return false;
            }
            // Reads the same bytes a second time, now as commands, and may stop early in a damaged
            // block. The seek to next below puts the position right whatever happened here.
            entry.RegistryItems = ReadRegistryItems();
            if (SeekTo(State.PayloadFile, next) != next) {
                error = path + ": a registry block does not read";
                return false;
            }
        }
        contents.Entries.push_back(std::move(entry));
    }
    return true;
}

void ClosePackage()
{
    // With the handle set to NoFile, a second call does nothing, which OpenPackage relies on when
    // it calls this first.
    if (State.PayloadFile != NoFile) {
        CloseFile(State.PayloadFile);
        State.PayloadFile = NoFile;
    }
}
