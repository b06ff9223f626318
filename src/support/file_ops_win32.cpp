// The file operations over the ANSI Win32 file interface. Access and sharing
// are fixed here once: opened files let others read but not write, new and
// temporary files are shared with nobody.
#include "support/file_ops.h"

#include <windows.h>

#include "support/fault_seam.h"
#include "support/text.h"

namespace {

HANDLE AsHandle(FileHandle file)
{
    return static_cast<HANDLE>(file);
}

// Callers test for NoFile only, never for the system's invalid value.
FileHandle FromHandle(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? NoFile : static_cast<FileHandle>(handle);
}

FileHandle OpenExisting(const std::string& path, DWORD access)
{
    return FromHandle(CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_RANDOM_ACCESS, nullptr));
}

}  // namespace

FileHandle OpenReadWrite(const std::string& path)
{
    return OpenExisting(path, GENERIC_READ | GENERIC_WRITE);
}

FileHandle OpenReadOnly(const std::string& path)
{
    return OpenExisting(path, GENERIC_READ);
}

FileHandle CreateNew(const std::string& path)
{
    if (!BeforeStateChange()) return NoFile;
    return FromHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

void CloseFile(FileHandle file)
{
    CloseHandle(AsHandle(file));
}

bool WriteBytes(FileHandle file, const void* buffer, int32_t count)
{
    // A negative count would reach the system as a huge unsigned one.
    if (count < 0) return false;
    DWORD written = 0;
    return WriteFile(AsHandle(file), buffer, static_cast<DWORD>(count), &written, nullptr) != FALSE;
}

bool FlushFile(FileHandle file)
{
    return FlushFileBuffers(AsHandle(file)) != FALSE;
}

void FlushFolder(const std::string& folder)
{
    // A folder opens only with backup semantics; writing is needed to flush.
    const HANDLE handle = CreateFileA(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    (void)FlushFileBuffers(handle);
    CloseHandle(handle);
}

bool ReadBytes(FileHandle file, void* buffer, int32_t count)
{
    int32_t got = 0;
    return ReadBytesCounted(file, buffer, count, got);
}

bool ReadBytesCounted(FileHandle file, void* buffer, int32_t count, int32_t& got)
{
    got = 0;
    if (count < 0) return false;
    DWORD read = 0;
    if (!ReadFile(AsHandle(file), buffer, static_cast<DWORD>(count), &read, nullptr)) return false;
    got = static_cast<int32_t>(read);
    return true;
}

bool ReadAt(FileHandle file, int32_t offset, void* buffer, int32_t count, int32_t& got)
{
    got = 0;
    if (count < 0 || offset < 0) return false;
    // A seek and a plain read: a read with an OVERLAPPED offset costs Wine a
    // server round trip each (measured: 814,000 for one folder upgrade), and
    // the 9x family refuses it for files.
    return SeekTo(file, offset) == offset && ReadBytesCounted(file, buffer, count, got);
}

FileView MapForReading(FileHandle file)
{
    const int32_t length = FileLength(file);
    if (length <= 0 || length > MaxViewLength) return {};
    HANDLE mapping = CreateFileMappingA(AsHandle(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return {};
    const void* bytes = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (bytes == nullptr) {
        CloseHandle(mapping);
        return {};
    }
    return {static_cast<const unsigned char*>(bytes), length, mapping};
}

void UnmapView(FileView& view)
{
    if (view.Mapping != nullptr) {
        UnmapViewOfFile(view.Bytes);
        CloseHandle(view.Mapping);
    }
    view = {};
}

int32_t FileLength(FileHandle file)
{
    return static_cast<int32_t>(GetFileSize(AsHandle(file), nullptr));
}

int32_t SeekTo(FileHandle file, int32_t offset)
{
    return static_cast<int32_t>(SetFilePointer(AsHandle(file), offset, nullptr, FILE_BEGIN));
}

int32_t CurrentPosition(FileHandle file)
{
    return static_cast<int32_t>(SetFilePointer(AsHandle(file), 0, nullptr, FILE_CURRENT));
}

bool DeleteForced(const std::string& path)
{
    // Most calls find nothing to delete; only a real delete is a step.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES && !BeforeStateChange()) return false;
    // Read-only, hidden and system files go like any other.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != FALSE;
}

bool MovePath(const std::string& from, const std::string& to)
{
    if (!BeforeStateChange()) return false;
    return MoveFileA(from.c_str(), to.c_str()) != FALSE;
}

void SetDosTime(FileHandle file, uint32_t dosDateTime)
{
    if (!BeforeStateChange()) return;
    FILETIME local;
    FILETIME utc;
    if (!DosDateTimeToFileTime(HIWORD(dosDateTime), LOWORD(dosDateTime), &local)) return;
    if (!LocalFileTimeToFileTime(&local, &utc)) return;
    SetFileTime(AsHandle(file), nullptr, nullptr, &utc);
}

bool FilePresent(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RemoveFolder(const std::string& path)
{
    // Most calls meet a folder that is not empty; a removal that happened
    // is the step, and the seam ends the process right after it.
    if (RemoveDirectoryA(path.c_str())) AfterStateChange();
}

bool CreateFolder(const std::string& path)
{
    // As RemoveFolder: most calls meet a folder that is there already.
    if (!CreateDirectoryA(path.c_str(), nullptr)) return false;
    AfterStateChange();
    return true;
}

FileHandle CreateTempFile()
{
    char folder[MAX_PATH];
    char name[MAX_PATH];
    // A failed GetTempPathA leaves no folder to use: go to the fallback
    // rather than hand its undefined buffer on.
    const DWORD length = GetTempPathA(sizeof folder, folder);
    const bool haveFolder = length > 0 && length < sizeof folder;
    if (!(haveFolder && GetTempFileNameA(folder, "qrv", 0, name) != 0) &&
        GetTempFileNameA("C:\\", "qrv", 0, name) == 0) {
        return NoFile;
    }
    const FileHandle file = FromHandle(CreateFileA(
        name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
        FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NORMAL, nullptr));
    // GetTempFileNameA made the empty file; without our handle on it nobody
    // would ever delete it.
    if (file == NoFile) DeleteFileA(name);
    return file;
}

std::string FullPathOf(const std::string& path)
{
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length == 0 || length >= sizeof full ? path : std::string(full, length);
}

namespace {

// Splits a full path into the deepest part of it that exists and the rest
// behind it (empty, or beginning with a separator); false when no part of
// it exists. Only what exists has a long name or a final location.
bool SplitAtExisting(const std::string& full, std::string& head, std::string& tail)
{
    head = full;
    tail.clear();
    while (GetFileAttributesA(head.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const size_t separator = LastSeparator(head);
        if (separator == std::string::npos || separator == 0) return false;
        tail.insert(0, head, separator);
        head.resize(separator);
    }
    return true;
}

}  // namespace

std::string LongPathOf(const std::string& path)
{
    const std::string full = FullPathOf(path);
    // GetLongPathNameA is missing on Windows 95: looked up, not imported.
    using LongPathFunction = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);
    static const auto longPath = reinterpret_cast<LongPathFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLongPathNameA")));
    std::string head;
    std::string tail;
    if (longPath == nullptr || !SplitAtExisting(full, head, tail)) return full;
    char expanded[MAX_PATH * 2];
    const DWORD length = longPath(head.c_str(), expanded, sizeof expanded);
    return length > 0 && length < sizeof expanded ? std::string(expanded, length) + tail : full;
}

std::vector<std::string> ChildNames(const std::string& folder, const char* pattern, bool folders)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folders) names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

bool IsReparsePoint(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

namespace {

// Where an existing file or folder finally lies; empty when it cannot be
// opened or the system has no such query (before Windows Vista, whose
// predecessors follow no links of the kinds that matter here but junctions).
std::string FinalPathOf(const std::string& path)
{
    using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
    static const auto finalPath = reinterpret_cast<FinalPathFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (finalPath == nullptr) return {};
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    char buffer[MAX_PATH * 4];
    const DWORD length = finalPath(handle, buffer, sizeof buffer, 0);
    CloseHandle(handle);
    if (length == 0 || length >= sizeof buffer) return {};
    std::string resolved(buffer, length);
    if (resolved.starts_with("\\\\?\\UNC\\")) return "\\\\" + resolved.substr(8);
    if (resolved.starts_with("\\\\?\\")) return resolved.substr(4);
    return resolved;
}

}  // namespace

std::string ResolvedPathOf(const std::string& path)
{
    std::string head;
    std::string tail;
    if (!SplitAtExisting(FullPathOf(path), head, tail)) return {};
    const std::string resolved = FinalPathOf(head);
    return resolved.empty() ? std::string() : resolved + tail;
}

void KeepSystemAttributes(const std::string& from, const std::string& to)
{
    const DWORD attributes = GetFileAttributesA(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_SYSTEM) == 0) return;
    if (!BeforeStateChange()) return;
    constexpr DWORD Kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    (void)SetFileAttributesA(to.c_str(), attributes & Kept);
}

FileFailure LastFileFailure()
{
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileFailure::DiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return FileFailure::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileFailure::Locked;
    default: return FileFailure::Other;
    }
}
