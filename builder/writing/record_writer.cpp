// Writes folder records, folder sections and entry records in the byte
// layout the applier reads.
#include "builder/writing/record_writer.h"

#include <algorithm>
#include <array>

#include "package/container_format.h"
#include "support/crc32.h"

namespace {

void PutWindow(ByteVector& out, const ExcludedWindow& window)
{
    PutU32(out, static_cast<uint32_t>(window.Start));
    PutU32(out, static_cast<uint32_t>(window.Length));
}

// Runs writer on a copy of out and keeps the result only when it succeeded.
template <typename Writer>
bool AppendAll(ByteVector& out, Writer&& writer)
{
    const size_t size = out.size();
    if (writer()) return true;
    out.resize(size);
    return false;
}

}  // namespace

void PutU8(ByteVector& out, uint8_t value)
{
    out.push_back(value);
}

void PutU16(ByteVector& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(ByteVector& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBytes(ByteVector& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool PutShortString(ByteVector& out, std::string_view text)
{
    if (text.size() > MaxShortStringBytes) return false;
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return true;
}

bool WriteFolderRecord(ByteVector& out, const FolderRecord& record)
{
    return AppendAll(out, [&] {
        PutU8(out, static_cast<uint8_t>(record.Kind));
        PutU8(out, record.Flags);
        if (record.Kind != FolderKind::RegistryValue) return true;
        PutU32(out, record.RootKey);
        return PutShortString(out, record.SubKey) && PutShortString(out, record.ValueName);
    });
}

bool WriteSectionStart(ByteVector& out, std::string_view backupFolderName)
{
    return PutShortString(out, backupFolderName);
}

void WriteVariantRecord(ByteVector& out, const SourceVariant& record)
{
    namespace V = VariantRecord;
    std::array<uint8_t, V::Size> bytes{};
    Container::StoreLe32(&bytes[V::SourceCrc], record.SourceCrc);
    Container::StoreLe32(&bytes[V::SourceSize], static_cast<uint32_t>(record.SourceSize));
    for (int i = 0; i < StreamCount; ++i) {
        Container::StoreLe32(&bytes[V::StreamLengths + 4 * i], static_cast<uint32_t>(record.StreamLength[i]));
    }
    Container::StoreLe16(&bytes[V::GroupSize], record.GroupSize);
    bytes[V::DecoderFlags] = record.DecoderFlags;
    bytes[V::RunPieceSize] = record.RunPieceSize;
    PutBytes(out, bytes);
}

bool WritePatchedFile(ByteVector& out, const PatchedFileFields& entry)
{
    if (entry.Variants.size() > UINT16_MAX) return false;
    return AppendAll(out, [&] {
        namespace F = PatchedFixed;
        std::array<uint8_t, F::Size> fixed{};
        Container::StoreLe32(&fixed[F::NewCrc], entry.NewCrc);
        Container::StoreLe32(&fixed[F::NewSize], static_cast<uint32_t>(entry.NewSize));
        Container::StoreLe32(&fixed[F::NewTime], entry.NewTime);
        Container::StoreLe16(&fixed[F::Reserved], entry.Reserved);
        Container::StoreLe16(&fixed[F::VariantCount], static_cast<uint16_t>(entry.Variants.size()));
        fixed[F::EntryFlags] = entry.EntryFlags;
        fixed[F::Reserved2] = entry.Reserved2;
        PutU8(out, static_cast<uint8_t>(EntryKind::PatchedFile));
        PutBytes(out, fixed);
        const bool hasWindows = (entry.EntryFlags & HasWindowsFlag) != 0;
        if (hasWindows) PutWindow(out, entry.Window);
        if (!PutShortString(out, entry.Name)) return false;

        for (const VariantData& variant : entry.Variants) {
            if (!PutShortString(out, variant.Record.SourceName)) return false;
            SourceVariant record = variant.Record;
            for (int i = 0; i < StreamCount; ++i) {
                if (!FitsInt32(variant.Streams[i].size())) return false;
                record.StreamLength[i] = static_cast<int32_t>(variant.Streams[i].size());
            }
            WriteVariantRecord(out, record);
            if (hasWindows) PutWindow(out, record.Window);
            for (const ByteVector& stream : variant.Streams) PutBytes(out, stream);
        }
        return true;
    });
}

bool WriteAddedFile(ByteVector& out, std::string_view name, std::span<const uint8_t> content, uint32_t addedTime,
                    uint16_t reserved)
{
    if (!FitsInt32(content.size())) return false;
    return AppendAll(out, [&] {
        PutU8(out, static_cast<uint8_t>(EntryKind::AddedFile));
        if (!PutShortString(out, name)) return false;
        std::array<uint8_t, AddedFixed::Size> fixed{};
        Container::StoreLe32(&fixed[AddedFixed::AddedSize], static_cast<uint32_t>(content.size()));
        Container::StoreLe32(&fixed[AddedFixed::AddedTime], addedTime);
        Container::StoreLe16(&fixed[AddedFixed::Reserved], reserved);
        PutBytes(out, fixed);
        PutBytes(out, content);
        return true;
    });
}

bool WriteRemovedFile(ByteVector& out, std::string_view name)
{
    return AppendAll(out, [&] {
        PutU8(out, static_cast<uint8_t>(EntryKind::RemovedFile));
        return PutShortString(out, name);
    });
}

bool WriteRegistryBlock(ByteVector& out, std::span<const uint8_t> body)
{
    if (!FitsInt32(body.size())) return false;
    PutU8(out, static_cast<uint8_t>(EntryKind::RegistryBlock));
    PutU32(out, static_cast<uint32_t>(body.size()));
    PutBytes(out, body);
    return true;
}

void WriteEndOfSection(ByteVector& out)
{
    PutU8(out, static_cast<uint8_t>(EntryKind::EndOfSection));
}

bool WriteRegistryHeader(ByteVector& out, const RegistryHeaderFields& header)
{
    return AppendAll(out, [&] {
        PutU32(out, header.RootKey);
        if (!PutShortString(out, header.SubKey) || !PutShortString(out, header.ValueName)) return false;
        PutU32(out, header.Unused);
        PutU8(out, header.Unused2);
        return true;
    });
}

void WriteRegistryEnd(ByteVector& out)
{
    WriteRegistryCode(out, static_cast<uint8_t>(RegistryCommandCode::End));
}

bool WriteOpenKeyCommand(ByteVector& out, uint32_t rootKey, std::string_view subKey)
{
    return AppendAll(out, [&] {
        WriteRegistryCode(out, static_cast<uint8_t>(RegistryCommandCode::OpenKey));
        PutU32(out, rootKey);
        return PutShortString(out, subKey);
    });
}

bool WriteSetValueCommand(ByteVector& out, std::string_view valueName, uint32_t type, std::span<const uint8_t> data)
{
    if (!FitsInt32(data.size())) return false;
    return AppendAll(out, [&] {
        WriteRegistryCode(out, static_cast<uint8_t>(RegistryCommandCode::SetValue));
        if (!PutShortString(out, valueName)) return false;
        PutU32(out, type);
        PutU32(out, static_cast<uint32_t>(data.size()));
        PutBytes(out, data);
        return true;
    });
}

void WriteRegistryCode(ByteVector& out, uint8_t code)
{
    PutU8(out, code);
}

uint32_t Crc32Of(std::span<const uint8_t> bytes, ExcludedWindow window)
{
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (window.Length == 0) return Crc32Update(bytes.data(), static_cast<int32_t>(size), CrcStart);
    const int64_t start = std::clamp<int64_t>(window.Start, 0, size);
    const int64_t end = std::clamp<int64_t>(static_cast<int64_t>(window.Start) + window.Length, start, size);
    const uint32_t before = Crc32Update(bytes.data(), static_cast<int32_t>(start), CrcStart);
    return Crc32Update(bytes.data() + end, static_cast<int32_t>(size - end), before);
}
