// Fuzz target: the folder-record reader over the input as payload, record
// after record while each says another follows, as folder resolution
// reads them (at most one more than the folder table holds).
#include <cstdint>

#include "fuzz_check.h"
#include "package/folder_format.h"
#include "package/folder_records.h"
#include "payload_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PayloadInput input(data, size);
    int32_t position = 0;
    FolderRecord record;
    for (int i = 0; i <= MaxFolders; ++i) {
        if (!ReadFolderRecord(input.Reader, record)) break;
        const int32_t next = PayloadPosition(input.Reader);
        QRV_FUZZ_CHECK(next > position && next <= static_cast<int32_t>(size), "each record read lies in the input");
        position = next;
        const bool known = record.Kind == FolderKind::UserFolder || record.Kind == FolderKind::RegistryValue ||
                           record.Kind == FolderKind::WindowsFolder || record.Kind == FolderKind::SystemFolder;
        QRV_FUZZ_CHECK(known, "only the four kinds are read");
        QRV_FUZZ_CHECK(record.Kind == FolderKind::RegistryValue ||
                           (record.RootKey == 0 && record.SubKey.empty() && record.ValueName.empty()),
                       "only a registry record names a key");
        QRV_FUZZ_CHECK(record.SubKey.size() < 256 && record.ValueName.size() < 256, "names are short strings");
        if ((record.Flags & MoreFoldersFlag) == 0) break;
    }
    return 0;
}
