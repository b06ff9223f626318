// File and folder operations that every other part goes through. Thin
// wrappers over the system's file interface that fix access and sharing once
// and never report the system's error: each answers with a handle, a number
// or true/false, and the caller maps a failure to its own result code.
// Windows build: the Win32 calls, wide on the NT family (paths converted
// from Big5 by the package's own table), ANSI on 95/98/Me. Native build:
// POSIX equivalents, so that the package reader and the delta decoder run
// natively too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An open file; NoFile means none. Closed by the code that opened it.
using FileHandle = void*;
inline constexpr FileHandle NoFile = nullptr;

// Opens an existing file for reading (and writing); others may read.
[[nodiscard]] FileHandle OpenReadWrite(const std::string& path);
[[nodiscard]] FileHandle OpenReadOnly(const std::string& path);
// Creates a file that must not exist yet; shared with nobody.
[[nodiscard]] FileHandle CreateNew(const std::string& path);
void CloseFile(FileHandle file);

// Closes the handle it owns when it goes out of scope, so early returns
// cannot leak a handle (and with it a share lock on the file).
class ScopedFile {
public:
    ScopedFile() = default;
    explicit ScopedFile(FileHandle file) noexcept : file_(file) {}
    ScopedFile(ScopedFile&& other) noexcept : file_(std::exchange(other.file_, NoFile)) {}
    ScopedFile& operator=(ScopedFile&& other) noexcept
    {
        if (this != &other) Reset(std::exchange(other.file_, NoFile));
        return *this;
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    ~ScopedFile() { Reset(); }

    FileHandle Get() const noexcept { return file_; }
    explicit operator bool() const noexcept { return file_ != NoFile; }
    // Gives up ownership without closing.
    FileHandle Release() noexcept { return std::exchange(file_, NoFile); }
    void Reset(FileHandle file = NoFile) noexcept
    {
        if (file_ != NoFile) CloseFile(file_);
        file_ = file;
    }

private:
    FileHandle file_ = NoFile;
};

// True when the system call succeeds; the count transferred is not examined.
// A read at the end of the file succeeds and delivers nothing.
[[nodiscard]] bool WriteBytes(FileHandle file, const void* buffer, int32_t count);
[[nodiscard]] bool ReadBytes(FileHandle file, void* buffer, int32_t count);
// Writes what the system still holds of the file to the disk.
[[nodiscard]] bool FlushFile(FileHandle file);
// Writes a folder's entries to the disk, where the system allows it (not on
// the 95/98/Me family, nor on every file system); nothing happens otherwise.
void FlushFolder(const std::string& folder);
// As ReadBytes, but also reports how many bytes arrived.
[[nodiscard]] bool ReadBytesCounted(FileHandle file, void* buffer, int32_t count, int32_t& got);

// The whole content of the file at path. False, with content empty, when the
// file does not open or a read fails.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& content);
// The whole content of an open file, read from its start. False when the
// system cannot tell its length, or a read fails or comes up short.
[[nodiscard]] bool ReadWholeOpenFile(FileHandle file, std::vector<uint8_t>& bytes);

// Reads at a position, as SeekTo and ReadBytesCounted do (natively in one
// call); the file position afterwards is unknown.
[[nodiscard]] bool ReadAt(FileHandle file, int32_t offset, void* buffer, int32_t count, int32_t& got);

// A read-only view of a whole file, for reads all over it without a system
// call each. Only files up to MaxViewLength are mapped, so that the address
// space a view takes stays bounded; Bytes is null when there is no view
// (too large, empty, or refused), and callers then read as usual.
inline constexpr int32_t MaxViewLength = 64 * 1024 * 1024;
struct FileView {
    const unsigned char* Bytes = nullptr;
    int32_t Length = 0;
    void* Mapping = nullptr;
};
[[nodiscard]] FileView MapForReading(FileHandle file);
void UnmapView(FileView& view);

// Unmaps the view it owns when it goes out of scope.
class ScopedView {
public:
    explicit ScopedView(FileView view) noexcept : view_(view) {}
    ScopedView(const ScopedView&) = delete;
    ScopedView& operator=(const ScopedView&) = delete;
    ~ScopedView() { UnmapView(view_); }
    const FileView& Get() const noexcept { return view_; }
    void Reset(FileView view) noexcept
    {
        UnmapView(view_);
        view_ = view;
    }

private:
    FileView view_;
};

int32_t FileLength(FileHandle file);          // -1 on failure
int32_t SeekTo(FileHandle file, int32_t offset);  // the new position
int32_t CurrentPosition(FileHandle file);

[[nodiscard]] bool DeleteForced(const std::string& path);  // clears read-only etc. first
[[nodiscard]] bool MovePath(const std::string& from, const std::string& to);  // fails onto an existing file
void SetDosTime(FileHandle file, uint32_t dosDateTime);   // 0 callers skip; bad values set nothing
[[nodiscard]] bool FileExists(const std::string& path);  // openable for reading while others read
// A file (not a folder) that the directory lists, whoever holds it open and
// however: for deciding whether a name is taken before a move onto it or
// away from it, where an unreadable file still counts.
[[nodiscard]] bool FilePresent(const std::string& path);
[[nodiscard]] bool IsDirectory(const std::string& path);
void RemoveFolder(const std::string& path);
[[nodiscard]] bool CreateFolder(const std::string& path);

// Creates every folder above the last component of a file path. Both path
// walks step over double-byte characters, whose trail byte may be "\".
void MakeParentFolders(const std::string& path);
// Removes the empty folders above path, innermost first, up to but not
// including top (which path begins with): nothing at or above top goes.
void RemoveEmptyParents(const std::string& top, const std::string& path);
// Gives the file at to the attributes (read-only, hidden, system, archive)
// of the file at from, when that one is a system file: a replaced system
// file stays one. Nothing natively.
void KeepSystemAttributes(const std::string& from, const std::string& to);
// The names of the sub-folders (folders true) or of the files in folder
// whose names match pattern ("*" and "?" as the system takes them; case
// does not count); "." and ".." are never among them. Empty when the folder
// cannot be read.
std::vector<std::string> ChildNames(const std::string& folder, const char* pattern, bool folders);
// Whether path is a symbolic link, a junction or another reparse point: a
// name that leads elsewhere, which no walk of ours follows.
[[nodiscard]] bool IsReparsePoint(const std::string& path);
// Where path finally leads, links and junctions followed: the resolved
// path of the deepest part of it that exists, with the rest appended.
// Empty where the system cannot tell.
std::string ResolvedPathOf(const std::string& path);
// The longest full path, in bytes, that the system's file functions take:
// MAX_PATH less the terminating zero.
inline constexpr size_t MaxFullPathLength = 259;
// The full path that path stands for (a relative one joined to the current
// folder); natively, or where the system cannot tell, the path as given.
std::string FullPathOf(const std::string& path);
// The full path that path stands for, with the short (8.3) names of the
// folders and file that exist written out long: two paths that name one
// file give the same result, whatever their form. Where the system cannot
// tell (or natively), the path as given.
std::string LongPathOf(const std::string& path);
// Why the file operation that failed last did, in the kinds the user is
// told apart: a full disk is not a denied write nor a file that another
// program holds. Read at once after the failure.
enum class FileFailure { Other, DiskFull, AccessDenied, Locked };
[[nodiscard]] FileFailure LastFileFailure();

// Whether the system's file functions can hold a name of the package: on
// the NT family, whose names are UTF-16, only Big5 whose every byte and pair
// is a character converts. True where the bytes reach the system as they
// are (95/98/Me, natively).
[[nodiscard]] bool NameHeldBySystem(std::string_view name);

// A new, empty temporary file that the system deletes when it is closed.
[[nodiscard]] FileHandle CreateTempFile();
