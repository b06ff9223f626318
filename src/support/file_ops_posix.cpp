// The file operations over POSIX, for the native builds (package builder,
// native tests and fuzzers). Paths may use "\" like the Windows program's;
// they become "/" here, stepping over Big5 trail bytes. Sharing modes have
// no POSIX counterpart and are not imitated.
#include "support/file_ops.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dos_time.h"
#include "support/text.h"

namespace {

// The descriptor travels as descriptor + 1, so that descriptor 0 is not
// mistaken for NoFile.
FileHandle FromDescriptor(int fd)
{
    // Descriptor 0 becomes handle value 1, and a failed open (-1) becomes NoFile, so callers need
    // only one test.
    return fd < 0 ? NoFile : reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1);
}

// Undoes FromDescriptor. NoFile gives -1, which system calls refuse as a bad descriptor.
int AsDescriptor(FileHandle file)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}

// Like ReadFile on a file: everything asked for, up to the end. At the
// current position when offset is -1, else at offset.
bool ReadUpTo(int descriptor, int64_t offset, char* bytes, int32_t count, int32_t& got)
{
    // Each round asks only for what is missing, because one call may deliver less than requested.
    // With offset 100 and count 50, a first pread of 20 bytes is followed by one for 30 bytes at
    // 120. pread leaves the file position alone; read advances it.
    while (got < count) {
        const auto want = static_cast<size_t>(count - got);
        const ssize_t done = offset < 0 ? read(descriptor, bytes + got, want)
                                        : pread(descriptor, bytes + got, want, static_cast<off_t>(offset + got));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        // The end of the file is not an error: the result is true and got tells how much arrived.
        if (done == 0) break;
        got += static_cast<int32_t>(done);
    }
    return true;
}

std::string NativePath(const std::string& path)
{
    std::string native = path;
    // A Big5 trail byte can have the value of "\", so the walk goes by whole characters; a
    // byte-by-byte replacement would corrupt such names.
    for (size_t i = 0; i < native.size(); i += CharacterLength(native, i, IsLeadByte)) {
        if (native[i] == '\\') native[i] = '/';
    }
    return native;
}

// Like the Windows call, opening a folder as a file fails.
FileHandle OpenExisting(const std::string& path, int flags)
{
    const int fd = open(NativePath(path).c_str(), flags | O_CLOEXEC);
    if (fd < 0) return NoFile;
    struct stat info;
    // open with O_RDONLY succeeds on a folder, so the type is checked on the open descriptor,
    // which must be closed again before refusing.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return NoFile;
    }
    return FromDescriptor(fd);
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

FileHandle OpenReadWrite(const std::string& path)
{
    return OpenExisting(path, O_RDWR);
}

FileHandle OpenReadOnly(const std::string& path)
{
    return OpenExisting(path, O_RDONLY);
}

FileHandle CreateNew(const std::string& path)
{
    // O_EXCL makes the call fail when the name exists, so nothing is overwritten. The process's
    // umask narrows the 0666 permissions.
    return FromDescriptor(open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

void CloseFile(FileHandle file)
{
    if (file != NoFile) close(AsDescriptor(file));
}

// True only when all count bytes were taken; a count of 0 succeeds without a system call. After a
// failure, part of the data may already be in the file.
bool WriteBytes(FileHandle file, const void* buffer, int32_t count)
{
    if (file == NoFile || count < 0) return false;
    const auto* bytes = static_cast<const char*>(buffer);
    // write may take fewer bytes than offered; WriteFile takes them all.
    while (count > 0) {
        const ssize_t done = write(AsDescriptor(file), bytes, static_cast<size_t>(count));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        count -= static_cast<int32_t>(done);
    }
    return true;
}

// Drops the count, so a caller that must detect a short read needs ReadBytesCounted.
bool ReadBytes(FileHandle file, void* buffer, int32_t count)
{
    int32_t got = 0;
    return ReadBytesCounted(file, buffer, count, got);
}

bool ReadBytesCounted(FileHandle file, void* buffer, int32_t count, int32_t& got)
{
    got = 0;
    if (file == NoFile || count < 0) return false;
    return ReadUpTo(AsDescriptor(file), -1, static_cast<char*>(buffer), count, got);
}

int32_t FileLength(FileHandle file)
{
    struct stat info;
    if (file == NoFile || fstat(AsDescriptor(file), &info) != 0) return -1;
    // Files of 2 GiB or more are outside the design.
    return info.st_size > INT32_MAX ? -1 : static_cast<int32_t>(info.st_size);
}

bool ReadAt(FileHandle file, int32_t offset, void* buffer, int32_t count, int32_t& got)
{
    got = 0;
    if (file == NoFile || count < 0 || offset < 0) return false;
    return ReadUpTo(AsDescriptor(file), offset, static_cast<char*>(buffer), count, got);
}

FileView MapForReading(FileHandle file)
{
    const int32_t length = FileLength(file);
    // Covers both a length that could not be had (-1) and an empty file, which mmap cannot map.
    if (length <= 0 || length > MaxViewLength) return {};
    void* bytes = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, AsDescriptor(file), 0);
    if (bytes == MAP_FAILED) return {};
    // Mapping repeats the address of Bytes; UnmapView takes a non-null Mapping as the sign that
    // there is something to release.
    return {static_cast<const unsigned char*>(bytes), length, bytes};
}

void UnmapView(FileView& view)
{
    if (view.Mapping != nullptr) munmap(view.Mapping, static_cast<size_t>(view.Length));
    // Clearing the view makes a second call harmless and leaves no pointer into the unmapped
    // memory.
    view = {};
}

int32_t SeekTo(FileHandle file, int32_t offset)
{
    if (file == NoFile) return -1;
    const off_t position = lseek(AsDescriptor(file), offset, SEEK_SET);
    // A position that does not fit in 32 bits is reported as -1, the same as a failed seek.
    return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

int32_t CurrentPosition(FileHandle file)
{
    if (file == NoFile) return -1;
    const off_t position = lseek(AsDescriptor(file), 0, SEEK_CUR);
    return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

bool FlushFile(FileHandle file)
{
    // NoFile needs no test of its own: it turns into descriptor -1, fsync fails and the result is
    // false.
    return fsync(AsDescriptor(file)) == 0;
}

void FlushFolder(const std::string& folder)
{
    const int fd = open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

bool DeleteForced(const std::string& path)
{
    const std::string native = NativePath(path);
    // The counterpart of resetting the attributes: make the file writable.
    struct stat info;
    // lstat does not follow a symbolic link, so chmod is kept away from the file a link points to;
    // unlink then removes the link itself. The other permission bits stay as they were.
    if (lstat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        (void)chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR);
    }
    return unlink(native.c_str()) == 0;
}

// Moves a file in two steps, a second name and then removal of the first, so an existing target is
// never replaced. Where link does not work, it falls back to rename after checking the name.
bool MovePath(const std::string& from, const std::string& to)
{
    const std::string source = NativePath(from);
    const std::string target = NativePath(to);
    // link refuses an existing target, as MoveFileA does; rename would
    // replace it.
    if (link(source.c_str(), target.c_str()) == 0) {
        // If the old name cannot be removed, the new one is taken back, so that a failed move does
        // not leave the file under both names.
        if (unlink(source.c_str()) == 0) return true;
        (void)unlink(target.c_str());
        return false;
    }
    if (errno == EEXIST) return false;
    // Folders, and file systems without hard links: rename, but only onto
    // a name that is free.
    struct stat info;
    // Only ENOENT proves the name free; any other error counts as taken. With lstat, a link that
    // leads nowhere also occupies its name.
    if (lstat(target.c_str(), &info) == 0 || errno != ENOENT) return false;
    return rename(source.c_str(), target.c_str()) == 0;
}

void SetDosTime(FileHandle file, uint32_t dosDateTime)
{
    const auto [year, month, day, hour, minute, second] = UnpackDosTime(dosDateTime);

    // The same fields the Windows conversion refuses.
    static constexpr int DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The packed fields can hold more than a calendar does: month 0 to 15, hour up to 31, seconds
    // up to 62. A value of 0 unpacks to month 0 and stops here, which also keeps the DaysInMonth
    // index in range.
    if (month < 1 || month > 12 || day < 1) return;
    // The year runs from 1980 to 2107, so the century rule matters: February has 29 days in 2000
    // but 28 in 2100.
    const int monthDays = DaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > monthDays || hour > 23 || minute > 59 || second > 59) return;

    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // DOS times are local times without a daylight-saving mark; -1 lets mktime work out whether it
    // applied on that date.
    fields.tm_isdst = -1;
    const time_t stamp = mktime(&fields);
    if (stamp == static_cast<time_t>(-1) || file == NoFile) return;

    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // last access unchanged
    times[1].tv_sec = stamp;
    times[1].tv_nsec = 0;
    (void)futimens(AsDescriptor(file), times);
}

bool FilePresent(const std::string& path)
{
    struct stat info;
    // stat follows links, so a link to a file counts and one that leads nowhere does not. The file
    // itself need not be readable.
    return stat(NativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RemoveFolder(const std::string& path)
{
    (void)rmdir(NativePath(path).c_str());
}

bool CreateFolder(const std::string& path)
{
    // False also when the folder exists already or its parent is missing.
    return mkdir(NativePath(path).c_str(), 0777) == 0;
}

FileHandle CreateTempFile()
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one; otherwise the file would be sought in the root
    // folder.
    std::string name = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
    name += "/qrvXXXXXX";
    // mkostemp replaces the six X in place and creates the file under that name, so it needs the
    // string's writable buffer, and name holds the real path afterwards.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return NoFile;
    // Unlinked at once: the file lives exactly as long as its descriptor.
    (void)unlink(name.c_str());
    return FromDescriptor(fd);
}

std::string LongPathOf(const std::string& path)
{
    return path;
}

std::string FullPathOf(const std::string& path)
{
    return path;
}

std::vector<std::string> ChildNames(const std::string& folder, const char* pattern, bool folders)
{
    std::vector<std::string> names;
    const std::string native = NativePath(folder);
    DIR* listing = opendir(native.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        // Without FNM_PERIOD, "*" also matches names that begin with a dot.
        if (name == "." || name == ".." || fnmatch(pattern, name.c_str(), FNM_CASEFOLD) != 0) continue;
        struct stat info {};
        // Links are followed: a link to a folder is listed among the folders, and an entry whose
        // target is gone appears in neither list. Names come in the order of the directory,
        // unsorted.
        if (stat((native + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode) == folders) names.push_back(name);
    }
    closedir(listing);
    return names;
}

bool IsReparsePoint(const std::string& path)
{
    struct stat info {};
    // lstat looks at the link itself; stat would report on its target and never show a link.
    return lstat(NativePath(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string ResolvedPathOf(const std::string& path)
{
    std::string head = NativePath(path);
    std::string tail;
    // Moves the last component from head to tail until realpath accepts head. If "/a/l" links to
    // "/b" and "x" is missing, "/a/l/x/y" is cut to "/a/l", tail grows to "/x/y", and the result
    // is "/b/x/y". Head shrinks each round, so the loop ends.
    for (;;) {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved) != nullptr) return resolved + tail;
        const size_t separator = head.find_last_of('/');
        // Nothing is left to cut: a relative name of one part, or a path directly under the root,
        // that does not resolve gives an empty result.
        if (separator == std::string::npos || separator == 0) return {};
        tail = head.substr(separator) + tail;
        head.resize(separator);
    }
}

void KeepSystemAttributes(const std::string& /*from*/, const std::string& /*to*/)
{
}

bool NameHeldBySystem(std::string_view)
{
    return true;
}

FileFailure LastFileFailure()
{
    // errno holds the reason only until another call overwrites it. An exhausted quota counts as a
    // full disk, a read-only file system as a denied write, and a program file in execution as
    // locked.
    switch (errno) {
    case ENOSPC:
    case EDQUOT: return FileFailure::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return FileFailure::AccessDenied;
    case EBUSY:
    case ETXTBSY: return FileFailure::Locked;
    default: return FileFailure::Other;
    }
}
