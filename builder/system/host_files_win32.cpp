// The build machine's files over the wide Win32 calls; see host_files.h.
// Names travel as UTF-8 inside qrvbuild and as UTF-16 to the system; a long
// path is made full and given the \\?\ form, which lifts MAX_PATH.
#include "builder/system/host_files.h"

#include <windows.h>

#include <cerrno>

#include "support/handles_win32.h"
#include "support/utf8_files.h"

namespace {

// errno for the last Win32 error, so that callers word every failure alike.
void SetErrnoFromSystem()
{
    // This must run before another system call can replace the last error. Codes not listed become
    // EIO.
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    default: errno = EIO; break;
    }
}

// Without these flags an open would fail with a sharing violation while another process holds the
// file open for writing or deletion.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle for asking about a file or folder, links followed.
HANDLE OpenToDescribe(const std::string& path)
{
    // An access of 0 is enough to query attributes, even where reading is denied.
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder, and without
    // FILE_FLAG_OPEN_REPARSE_POINT the system follows links.
    const HANDLE handle = CreateFileW(SystemPath(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) SetErrnoFromSystem();
    return handle;
}

int64_t UnixSecondsOf(const FILETIME& time)
{
    // 100 ns steps since 1601, rounded down as stat does.
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    const int64_t since1970 = ticks - 116444736000000000LL;
    // Integer division truncates toward zero, so times before 1970 are rounded up in magnitude
    // before the sign is put back. One tick before 1970 gives (1 + 9999999) / 10000000 = 1, hence
    // -1 and not 0.
    return since1970 >= 0 ? since1970 / 10000000 : -((-since1970 + 9999999) / 10000000);
}

void Describe(DWORD attributes, uint64_t size, const FILETIME& written, PathInfo& info)
{
    info.Kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder
                : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? PathKind::Other
                                                             : PathKind::File;
    info.Size = static_cast<int64_t>(size);
    info.ModifiedTime = UnixSecondsOf(written);
}

std::string Utf8Path(const wchar_t* path)
{
    std::string text = Utf8Of(path);
    // The \\?\ form the system answers with is not what the user wrote.
    if (text.rfind("\\\\?\\UNC\\", 0) == 0) {
        // The UNC form must be tested first, since it also starts with the shorter prefix. Its
        // eight characters give way to two backslashes: \\?\UNC\server\share becomes
        // \\server\share, and //server/share after the loop below.
        text = "\\\\" + text.substr(8);
    } else if (text.rfind("\\\\?\\", 0) == 0) {
        text = text.substr(4);
    }
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

}  // namespace

bool DescribePath(const std::string& path, bool followLinks, PathInfo& info)
{
    info = PathInfo{};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
        SetErrnoFromSystem();
        return false;
    }
    // GetFileAttributesExW describes the link itself, so the reparse attribute is still visible
    // here.
    info.Link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!info.Link) {
        Describe(data.dwFileAttributes, (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                 data.ftLastWriteTime, info);
        return true;
    }
    if (!followLinks) {
        // Size and time stay 0 for a link that is not followed.
        info.Kind = PathKind::Other;
        return true;
    }
    // The handle leads to the target, so kind, size and time are the target's while Link stays
    // set.
    const ScopedHandle target(OpenToDescribe(path));
    BY_HANDLE_FILE_INFORMATION found{};
    if (!target || !GetFileInformationByHandle(target.Get(), &found)) {
        // When the open failed, OpenToDescribe has already set errno; only a failed query still
        // needs it translated.
        if (target) SetErrnoFromSystem();
        return false;
    }
    Describe(found.dwFileAttributes, (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
             found.ftLastWriteTime, info);
    return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names)
{
    const bool separated = !path.empty() && (path.back() == '/' || path.back() == '\\');
    WIN32_FIND_DATAW item{};
    const HANDLE search = FindFirstFileExW(SystemPath(path + (separated ? "*" : "/*")).c_str(), FindExInfoBasic,
                                           &item, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's empty root has not even "." and ".."; anything else
        // that finds nothing is not a folder that can be read.
        const DWORD why = GetLastError();
        // This call may change the last error, so the search's own error is saved before it and
        // restored before it is translated.
        const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
        if (why == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return true;
        SetLastError(why);
        SetErrnoFromSystem();
        return false;
    }
    // FindFirstFileExW has already delivered the first item, so the loop uses it before asking for
    // the next.
    bool more = true;
    while (more) {
        const std::wstring name = item.cFileName;
        if (name != L"." && name != L"..") names.push_back(Utf8Of(name.c_str()));
        more = FindNextFileW(search, &item) != FALSE;
    }
    // FindNextFileW returns false at the end and on an error alike. The reason must be read before
    // FindClose can change it. After an error, the names found so far remain in the vector.
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    if (!complete) SetErrnoFromSystem();
    FindClose(search);
    return complete;
}

bool OpensForReading(const std::string& path)
{
    const ScopedHandle file(
        CreateFileW(SystemPath(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) SetErrnoFromSystem();
    return static_cast<bool>(file);
}

std::FILE* OpenStream(const std::string& path, const char* mode)
{
    // _wfopen sets errno itself, so no translation is needed.
    return _wfopen(SystemPath(path).c_str(), WideOf(mode).c_str());
}

bool MapWholeFile(const std::string& path, std::span<const uint8_t>& bytes)
{
    bytes = {};
    const ScopedHandle file(CreateFileW(SystemPath(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_RANDOM_ACCESS, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.Get(), &size)) {
        SetErrnoFromSystem();
        return false;
    }
    // A mapping of nothing is refused; an empty file needs none.
    if (size.QuadPart == 0) return true;
    // A maximum size of 0, 0 makes the mapping as large as the file is now.
    const ScopedHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    const void* view = mapping ? MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    // A null view covers both a failed mapping and a failed view, so one branch reports either.
    if (view == nullptr) {
        SetErrnoFromSystem();
        return false;
    }
    // The view keeps the file and the mapping open.
    bytes = {static_cast<const uint8_t*>(view), static_cast<size_t>(size.QuadPart)};
    return true;
}

void UnmapWholeFile(std::span<const uint8_t> bytes)
{
    // An empty file was never mapped, so its empty span has no view to release.
    if (!bytes.empty()) UnmapViewOfFile(bytes.data());
}

std::string ResolvedPath(const std::string& path)
{
    // An existing path is answered by the system through its handle. Otherwise the function calls
    // itself on the folder part and appends the last name.
    if (const ScopedHandle found(OpenToDescribe(path)); found) {
        std::wstring final(1024, L'\0');
        DWORD length = GetFinalPathNameByHandleW(found.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
        // On success the length excludes the terminating null; when the buffer is too small, it is
        // the size needed, null included. A result at or above the buffer size therefore means
        // enlarge and ask again.
        if (length >= final.size()) {
            final.resize(length + 1);
            length = GetFinalPathNameByHandleW(found.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
        }
        // Checked again because the second call can fail, or the path can have grown between the
        // two calls.
        if (length > 0 && length < final.size()) {
            final.resize(length);
            return Utf8Path(final.c_str());
        }
        return {};
    }
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        // A bare name belongs to the current folder. "." can be opened as a folder, so the
        // recursion normally stops there.
        const std::string folder = ResolvedPath(".");
        return folder.empty() ? folder : folder + (folder.back() == '/' ? "" : "/") + path;
    }
    // "C:\name": the folder is the drive's root.
    const std::string folder = ResolvedPath(path.substr(0, slash == 2 && path[1] == ':' ? 3 : slash));
    if (folder.empty()) return {};
    // A drive root resolves with its slash, other folders without. For "C:\new.bin" the slash is
    // at 2, so "C:\" is resolved to "C:/" and the result is "C:/new.bin"; "C:\out\new.bin" joins
    // "C:/out" and the name with a slash.
    return folder + (folder.back() == '/' ? "" : "/") + path.substr(slash + 1);
}

bool SameFile(const std::string& a, const std::string& b)
{
    // Both handles stay open during the comparison, because a file index is only certain to
    // identify a file while it is open. Indexes repeat across volumes, so the volume serial number
    // must match too.
    const ScopedHandle first(OpenToDescribe(a));
    const ScopedHandle second(OpenToDescribe(b));
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return first && second && GetFileInformationByHandle(first.Get(), &x) &&
           GetFileInformationByHandle(second.Get(), &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

bool CreateExclusive(const std::string& path)
{
    // CREATE_NEW tests and creates in one step; an existing file fails and is reported as EEXIST.
    const ScopedHandle file(CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) SetErrnoFromSystem();
    return static_cast<bool>(file);
}

bool WriteWhole(const std::string& path, std::span<const uint8_t> bytes)
{
    // TRUNCATE_EXISTING does not create a missing file, and empties an existing one at once. With
    // a share mode of 0 the open fails while another handle is open on the file, which arrives as
    // EACCES.
    const ScopedHandle file(CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        SetErrnoFromSystem();
        return false;
    }
    for (size_t done = 0; done < bytes.size();) {
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB.
        // Without the cap, exactly 4 GiB would be cast to 0.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1U << 30));
        DWORD written = 0;
        // Zero bytes written counts as a failure, since the loop would otherwise never advance.
        if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            SetErrnoFromSystem();
            return false;
        }
        done += written;
    }
    // A write-back failure (a full network share) shows only here.
    const bool flushed = FlushFileBuffers(file.Get()) != FALSE;
    if (!flushed) SetErrnoFromSystem();
    return flushed;
}

bool ReplaceWith(const std::string& from, const std::string& to)
{
    // Without MOVEFILE_COPY_ALLOWED a move of a file to another volume fails instead of turning
    // into a copy. The write-through flag delays the return until the move has reached the disk.
    if (MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    SetErrnoFromSystem();
    return false;
}

bool RemoveFile(const std::string& path)
{
    if (DeleteFileW(SystemPath(path).c_str())) return true;
    SetErrnoFromSystem();
    return false;
}

std::string ProgramFolder()
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) return ".";
        // A path that does not fit is cut and the buffer size returned, so only a smaller length
        // is a complete name. Otherwise the buffer doubles from MAX_PATH: 260, 520, 1040.
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    const std::string path = Utf8Path(self.c_str());
    // Utf8Path has turned backslashes into "/", so one separator is enough to look for.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
