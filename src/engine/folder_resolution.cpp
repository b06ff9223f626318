// Target folder resolution: resolves each folder record to a folder.
#include "engine/folder_resolution.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <optional>

#include "engine/passes.h"
#include "package/entry_reader.h"
#include "package/folder_records.h"
#include "package/loader.h"
#include "support/file_ops.h"
#include "support/handles_win32.h"
#include "support/text.h"
#include "support/wide_calls_win32.h"

namespace {

constexpr DWORD RegistryValueSize = 1024;
constexpr UINT SystemFolderSize = 1024;

// Kind 1 on the NT family: a text value as UTF-16, so that a folder outside
// the system's code page keeps its name. Nothing for a value of another
// type, which is taken as its bytes, as the ANSI call gives them.
std::optional<ResultCode> ReadRegistryFolderWide(const FolderRecord& record, std::string& path)
{
    ScopedKey key;
    if (RegOpenKeyExW(RootKeyFromPackage(record.RootKey), WideFromText(record.SubKey).c_str(), 0, KEY_READ,
                      key.Receive()) != ERROR_SUCCESS) {
        return ResultCode::InstallPathMissing;
    }
    const std::wstring valueName = WideFromText(record.ValueName);
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
        return ResultCode::InstallPathMissing;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::array<wchar_t, RegistryValueSize> data{};
    DWORD size = RegistryValueSize * sizeof(wchar_t);
    if (RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS) {
        return ResultCode::InstallPathMissing;
    }
    const std::wstring_view text(data.data(), data.size());
    const size_t end = text.find(L'\0');
    if (data[0] == L'\0' || end == std::wstring_view::npos) return ResultCode::InstallPathMissing;
    path = FolderOfPath(TextFromWide(text.substr(0, end)));
    return ResultCode::Ok;
}

// Kind 1: the folder named by a registry value.
ResultCode ReadRegistryFolder(const FolderRecord& record, std::string& path)
{
    if (OnNtFamily()) {
        if (const std::optional<ResultCode> read = ReadRegistryFolderWide(record, path)) return *read;
    }
    ScopedKey key;
    if (RegOpenKeyExA(RootKeyFromPackage(record.RootKey), record.SubKey.c_str(), 0, KEY_READ,
                      key.Receive()) != ERROR_SUCCESS) {
        return ResultCode::InstallPathMissing;
    }
    // Zero-filled, so that a value shorter than the buffer always ends in a
    // zero byte whatever its registry type.
    std::array<char, RegistryValueSize> data{};
    DWORD size = RegistryValueSize;
    if (RegQueryValueExA(key.Get(), record.ValueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS) {
        return ResultCode::InstallPathMissing;
    }
    // An empty value names no folder; one that fills the buffer without a
    // zero byte may have been cut short.
    if (data[0] == '\0' || std::memchr(data.data(), '\0', data.size()) == nullptr) {
        return ResultCode::InstallPathMissing;
    }
    path = FolderOfPath(TextFromBytes(data.data(), data.size()));
    return ResultCode::Ok;
}

// Kinds 2 and 3: the directory exactly as the system gives it. A failed
// call would leave an empty folder, whose paths would point at the root of
// the drive, so it counts as a folder that cannot be found.
ResultCode ReadSystemFolder(FolderKind kind, std::string& path)
{
    if (OnNtFamily()) {
        std::array<wchar_t, SystemFolderSize> wide{};
        const UINT length = kind == FolderKind::WindowsFolder ? GetWindowsDirectoryW(wide.data(), SystemFolderSize)
                                                              : GetSystemDirectoryW(wide.data(), SystemFolderSize);
        if (length == 0 || length >= SystemFolderSize) return ResultCode::InstallPathMissing;
        path = TextFromWide(std::wstring_view(wide.data(), length));
        return ResultCode::Ok;
    }
    std::array<char, SystemFolderSize> buffer{};
    const UINT length = kind == FolderKind::WindowsFolder ? GetWindowsDirectoryA(buffer.data(), SystemFolderSize)
                                                          : GetSystemDirectoryA(buffer.data(), SystemFolderSize);
    if (length == 0 || length >= SystemFolderSize) return ResultCode::InstallPathMissing;
    path.assign(buffer.data(), length);
    return ResultCode::Ok;
}

// The folder a record names; the user's is the folder of targetText.
ResultCode ResolveFolder(const FolderRecord& record, const std::string& targetText, std::string& path)
{
    switch (record.Kind) {
    case FolderKind::UserFolder: path = FolderOfPath(targetText); return ResultCode::Ok;
    case FolderKind::RegistryValue: return ReadRegistryFolder(record, path);
    case FolderKind::WindowsFolder:
    case FolderKind::SystemFolder: return ReadSystemFolder(record.Kind, path);
    }
    return ResultCode::DamagedPackage;
}

ResultCode PassOver(ApplyRun& /*run*/, int /*folderIndex*/, EntryKind /*kind*/)
{
    return ResultCode::Ok;
}

// Where the section after the one at sectionStart begins: right behind its
// end-of-section record, found by walking it as every pass does. Its
// backup folder name is judged by the passes.
bool FindSectionEnd(ApplyRun& run, int32_t sectionStart, int32_t& end)
{
    SeekPayload(run.Reader, sectionStart);
    std::string backupFolderName;
    if (!ReadPayloadString(run.Reader, backupFolderName) || ForEachEntry(run, 0, PassOver) != ResultCode::Ok)
        return false;
    end = PayloadPosition(run.Reader);
    return true;
}

}  // namespace

std::string FolderOfPath(const std::string& path)
{
    if (!FileExists(path)) return path;
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (CharacterLength(path, i, IsLeadByte) == 2) {
            ++i;  // a trail byte of 0x5C is part of a character, not a separator
        } else if (path[i] == '\\') {
            last = i;
        }
    }
    if (last == std::string::npos) return ".";
    return path.substr(0, last + 1);
}

ResultCode ResolveTargetFolders(ApplyRun& run, std::string& folderToShow)
{
    // Everything is resolved before anything is stored, so that a failure
    // leaves the table, the current folder and the field as they were.
    std::array<std::string, MaxFolders> paths;
    std::array<int32_t, MaxFolders> sectionStarts{};
    int count = 0;
    int userFolder = -1;  // the first folder taken from the user's text

    SeekPayload(run.Reader, run.FolderRecordsStart);
    for (uint8_t flags = MoreFoldersFlag; (flags & MoreFoldersFlag) != 0; ++count) {
        if (count == MaxFolders) return ResultCode::DamagedPackage;
        FolderRecord record;
        if (!ReadFolderRecord(run.Reader, record)) return ResultCode::DamagedPackage;
        flags = record.Flags;
        const ResultCode result = ResolveFolder(record, run.TargetText, paths[count]);
        if (result != ResultCode::Ok) return result;
        if (record.Kind == FolderKind::UserFolder && userFolder < 0) userFolder = count;
    }
    sectionStarts[0] = PayloadPosition(run.Reader);
    for (int i = 1; i < count; ++i) {
        if (!FindSectionEnd(run, sectionStarts[i - 1], sectionStarts[i])) return ResultCode::BadEntryPointer;
    }

    for (int i = 0; i < count; ++i) {
        FolderSlot& folder = run.Folders[i];
        // A scratch folder belongs to the folder it was made in.
        if (folder.TargetFolder != paths[i]) folder.ScratchFolder.clear();
        folder.TargetFolder = paths[i];
        folder.SectionStart = sectionStarts[i];
    }
    run.LastFolderIndex = count - 1;
    run.CurrentFolder = paths[count - 1];
    // The window's field is what the next Apply reads back as the user's
    // folder, so it shows that folder whenever the package has one.
    folderToShow = paths[userFolder >= 0 ? userFolder : 0];
    return ResultCode::Ok;
}
