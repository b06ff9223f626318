// Folder records read from the payload (layout in package/folder_format.h).
#include "package/folder_records.h"

#include <array>

#include "package/payload_reader.h"

bool ReadFolderRecord(PayloadReader& reader, FolderRecord& record)
{
    record = FolderRecord{};
    std::array<uint8_t, FolderRecordHeadSize> head;
    if (!ReadPayloadBytes(reader, head.data(), FolderRecordHeadSize)) return false;
    record.Kind = static_cast<FolderKind>(head[0]);
    record.Flags = head[1];
    switch (record.Kind) {
    case FolderKind::UserFolder:
    case FolderKind::WindowsFolder:
    case FolderKind::SystemFolder: return true;
    case FolderKind::RegistryValue:
        return ReadPayloadU32(reader, record.RootKey) && ReadPayloadString(reader, record.SubKey) &&
               ReadPayloadString(reader, record.ValueName);
    }
    return false;  // a kind this format does not know
}
