// The file operations over the Win32 file interface: the wide calls on the
// NT family, with paths converted from Big5 by the package's own table, the
// ANSI calls on 95/98/Me (support/wide_calls_win32.h). Access and sharing
// are fixed here once: opened files let others read but not write, new and
// temporary files are shared with nobody.
#include "support/file_ops.h"

#include <windows.h>

#include "support/code_page_950.h"
#include "support/fault_seam.h"
#include "support/text.h"
#include "support/wide_calls_win32.h"

namespace {

// The calls that take a path, in the family's form.
HANDLE CreateFileAt(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    if (OnNtFamily())
        return CreateFileW(WideFromText(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

DWORD AttributesOf(const std::string& path)
{
    return OnNtFamily() ? GetFileAttributesW(WideFromText(path).c_str()) : GetFileAttributesA(path.c_str());
}

BOOL SetAttributesOf(const std::string& path, DWORD attributes)
{
    if (OnNtFamily()) return SetFileAttributesW(WideFromText(path).c_str(), attributes);
    return SetFileAttributesA(path.c_str(), attributes);
}

BOOL DeleteFileAt(const std::string& path)
{
    return OnNtFamily() ? DeleteFileW(WideFromText(path).c_str()) : DeleteFileA(path.c_str());
}

// A function of kernel32 that not every version has; null where missing.
void* KernelFunction(const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
}

// A call that writes a path into a buffer (GetFullPathName and its like):
// the text it gave, or empty when it failed or the buffer was too small.
template <typename WideCall, typename AnsiCall>
std::string PathFromSystem(WideCall wideCall, AnsiCall ansiCall)
{
    constexpr DWORD Size = MAX_PATH * 4;
    if (OnNtFamily()) {
        std::wstring buffer(Size, L'\0');
        const DWORD length = wideCall(buffer.data(), Size);
        return length == 0 || length >= Size ? std::string() : TextFromWide(std::wstring_view(buffer.data(), length));
    }
    std::string buffer(Size, '\0');
    const DWORD length = ansiCall(buffer.data(), Size);
    return length == 0 || length >= Size ? std::string() : buffer.substr(0, length);
}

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
    return FromHandle(CreateFileAt(path, access, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS));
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
    return FromHandle(CreateFileAt(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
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
    const HANDLE handle = CreateFileAt(folder, GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS);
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
    if (AttributesOf(path) != INVALID_FILE_ATTRIBUTES && !BeforeStateChange()) return false;
    // Read-only, hidden and system files go like any other.
    SetAttributesOf(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileAt(path) != FALSE;
}

bool MovePath(const std::string& from, const std::string& to)
{
    if (!BeforeStateChange()) return false;
    if (OnNtFamily()) return MoveFileW(WideFromText(from).c_str(), WideFromText(to).c_str()) != FALSE;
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
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RemoveFolder(const std::string& path)
{
    // Most calls meet a folder that is not empty; a removal that happened
    // is the step, and the seam ends the process right after it.
    const BOOL removed =
        OnNtFamily() ? RemoveDirectoryW(WideFromText(path).c_str()) : RemoveDirectoryA(path.c_str());
    if (removed) AfterStateChange();
}

bool CreateFolder(const std::string& path)
{
    // As RemoveFolder: most calls meet a folder that is there already.
    const BOOL created =
        OnNtFamily() ? CreateDirectoryW(WideFromText(path).c_str(), nullptr) : CreateDirectoryA(path.c_str(), nullptr);
    if (!created) return false;
    AfterStateChange();
    return true;
}

namespace {

// GetTempFileName in folder: the new empty file's name, or empty.
std::string UniqueTempName(const std::string& folder)
{
    if (OnNtFamily()) {
        wchar_t name[MAX_PATH];
        if (GetTempFileNameW(WideFromText(folder).c_str(), L"qrv", 0, name) == 0) return {};
        return TextFromWide(name);
    }
    char name[MAX_PATH];
    return GetTempFileNameA(folder.c_str(), "qrv", 0, name) == 0 ? std::string() : std::string(name);
}

}  // namespace

FileHandle CreateTempFile()
{
    // A failed GetTempPath leaves no folder to use: the fallback instead.
    std::string folder = PathFromSystem([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); },
                                        [](char* buffer, DWORD size) { return GetTempPathA(size, buffer); });
    std::string name;
    for (const std::string& candidate : {folder, std::string("C:\\")}) {
        if (candidate.empty()) continue;
        name = UniqueTempName(candidate);
        if (!name.empty()) break;
    }
    if (name.empty()) return NoFile;
    const FileHandle file = FromHandle(CreateFileAt(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY |
                                                        FILE_ATTRIBUTE_NORMAL));
    // GetTempFileName made the empty file; without our handle on it nobody
    // would ever delete it.
    if (file == NoFile) DeleteFileAt(name);
    return file;
}

std::string FullPathOf(const std::string& path)
{
    const std::wstring wide = OnNtFamily() ? WideFromText(path) : std::wstring();
    const std::string full = PathFromSystem(
        [&](wchar_t* buffer, DWORD size) { return GetFullPathNameW(wide.c_str(), size, buffer, nullptr); },
        [&](char* buffer, DWORD size) { return GetFullPathNameA(path.c_str(), size, buffer, nullptr); });
    return full.empty() ? path : full;
}

namespace {

// Splits a full path into the deepest part of it that exists and the rest
// behind it (empty, or beginning with a separator); false when no part of
// it exists. Only what exists has a long name or a final location.
bool SplitAtExisting(const std::string& full, std::string& head, std::string& tail)
{
    head = full;
    tail.clear();
    while (AttributesOf(head) == INVALID_FILE_ATTRIBUTES) {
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
    // Missing on Windows 95 and NT 4: looked up, not imported.
    using WideFunction = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
    using AnsiFunction = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);
    static const auto wideCall = reinterpret_cast<WideFunction>(KernelFunction("GetLongPathNameW"));
    static const auto ansiCall = reinterpret_cast<AnsiFunction>(KernelFunction("GetLongPathNameA"));
    std::string head;
    std::string tail;
    if ((OnNtFamily() ? wideCall == nullptr : ansiCall == nullptr) || !SplitAtExisting(full, head, tail)) return full;
    const std::wstring wide = OnNtFamily() ? WideFromText(head) : std::wstring();
    const std::string expanded =
        PathFromSystem([&](wchar_t* buffer, DWORD size) { return wideCall(wide.c_str(), buffer, size); },
                       [&](char* buffer, DWORD size) { return ansiCall(head.c_str(), buffer, size); });
    return expanded.empty() ? full : expanded + tail;
}

namespace {

// FindFirstFile and FindNextFile in the family's form: each found name with
// whether it is a folder, until visit returns.
template <typename Visit>
void ForEachFound(const std::string& search, Visit visit)
{
    if (OnNtFamily()) {
        WIN32_FIND_DATAW found;
        const HANDLE handle = FindFirstFileW(WideFromText(search).c_str(), &found);
        if (handle == INVALID_HANDLE_VALUE) return;
        do {
            visit(TextFromWide(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        } while (FindNextFileW(handle, &found));
        FindClose(handle);
        return;
    }
    WIN32_FIND_DATAA found;
    const HANDLE handle = FindFirstFileA(search.c_str(), &found);
    if (handle == INVALID_HANDLE_VALUE) return;
    do {
        visit(std::string(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileA(handle, &found));
    FindClose(handle);
}

}  // namespace

std::vector<std::string> ChildNames(const std::string& folder, const char* pattern, bool folders)
{
    std::vector<std::string> names;
    ForEachFound(folder + "\\" + pattern, [&](std::string name, bool isFolder) {
        if (name != "." && name != ".." && isFolder == folders) names.push_back(std::move(name));
    });
    return names;
}

bool IsReparsePoint(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

namespace {

// Where an existing file or folder finally lies; empty when it cannot be
// opened or the system has no such query (before Windows Vista, whose
// predecessors follow no links of the kinds that matter here but junctions).
std::string FinalPathOf(const std::string& path)
{
    using WideFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    using AnsiFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
    static const auto wideCall = reinterpret_cast<WideFunction>(KernelFunction("GetFinalPathNameByHandleW"));
    static const auto ansiCall = reinterpret_cast<AnsiFunction>(KernelFunction("GetFinalPathNameByHandleA"));
    if (OnNtFamily() ? wideCall == nullptr : ansiCall == nullptr) return {};
    const HANDLE handle = CreateFileAt(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::string resolved =
        PathFromSystem([&](wchar_t* buffer, DWORD size) { return wideCall(handle, buffer, size, 0); },
                       [&](char* buffer, DWORD size) { return ansiCall(handle, buffer, size, 0); });
    CloseHandle(handle);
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
    const DWORD attributes = AttributesOf(from);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_SYSTEM) == 0) return;
    if (!BeforeStateChange()) return;
    constexpr DWORD Kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    (void)SetAttributesOf(to, attributes & Kept);
}

bool NameHeldBySystem(std::string_view name)
{
    std::u16string units;
    return !OnNtFamily() || Utf16FromBig5(name, units, Escapes::Refused);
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
