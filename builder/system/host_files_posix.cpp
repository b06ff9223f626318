// The build machine's files over the POSIX calls; see host_files.h.
#include "builder/system/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

// A link that was not followed is neither a regular file nor a folder in its lstat mode, so it
// comes out as Other.
void Describe(const struct stat& status, PathInfo& info)
{
    info.Kind = S_ISREG(status.st_mode)   ? PathKind::File
                : S_ISDIR(status.st_mode) ? PathKind::Folder
                                          : PathKind::Other;
    info.Size = status.st_size;
    info.ModifiedTime = status.st_mtim.tv_sec;
}

// Keeps errno across a close.
void CloseKeepingError(int fd)
{
    // A close may overwrite errno, and the caller still has to report the failure that came before
    // it.
    const int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

bool DescribePath(const std::string& path, bool followLinks, PathInfo& info)
{
    info = PathInfo{};
    struct stat status {};
    // lstat comes first because stat would look through a link and hide it. When links are
    // followed, the second call replaces status with the target's; a link whose target is missing
    // makes the whole call fail.
    if (lstat(path.c_str(), &status) != 0) return false;
    info.Link = S_ISLNK(status.st_mode);
    if (info.Link && followLinks && stat(path.c_str(), &status) != 0) return false;
    Describe(status, info);
    return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names)
{
    using DirCloser = decltype([](DIR* dir) { closedir(dir); });
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) return false;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the loop. Names are appended to what the vector already holds, and
    // those read before an error stay there.
    errno = 0;
    while (const dirent* item = readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return errno == 0;
}

bool OpensForReading(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::FILE* OpenStream(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

bool MapWholeFile(const std::string& path, std::span<const uint8_t>& bytes)
{
    bytes = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        CloseKeepingError(fd);
        return false;
    }
    // A mapping of nothing is refused; an empty file needs none.
    if (info.st_size == 0) {
        close(fd);
        return true;
    }
    void* view = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor. errno is kept so that a failed mmap can still be
    // reported after the close.
    CloseKeepingError(fd);
    if (view == MAP_FAILED) return false;
    bytes = {static_cast<const uint8_t*>(view), static_cast<size_t>(info.st_size)};
    return true;
}

void UnmapWholeFile(std::span<const uint8_t> bytes)
{
    // An empty span stands for an empty file, which was never mapped; munmap refuses a length of
    // zero.
    if (!bytes.empty()) munmap(const_cast<uint8_t*>(bytes.data()), bytes.size());
}

std::string ResolvedPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) return buffer;
    // realpath fails for a file that does not exist yet, so the folder is resolved alone. From
    // /work, "out/new.bin" gives "/work/out/new.bin", and "new.bin" resolves "." first.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (realpath(folder.c_str(), buffer) == nullptr) return {};
    const std::string resolved = buffer;
    // The root already ends in a slash, so it is not joined with another.
    return resolved == "/" ? "/" + name : resolved + "/" + name;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    // An inode number is unique only within its device, so both must match. A path that cannot be
    // examined equals nothing, not even itself.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CreateExclusive(const std::string& path)
{
    // O_CREAT with O_EXCL makes the test and the creation one step, so two processes cannot both
    // succeed for the same name.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool WriteWhole(const std::string& path, std::span<const uint8_t> bytes)
{
    // Without O_CREAT the file must already exist. It is emptied at once, so a later failure
    // leaves it partly written.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A write may take fewer bytes than asked, hence the loop. A result of zero sets no errno,
        // so EIO is supplied.
        if (n <= 0) {
            if (n == 0) errno = EIO;
            CloseKeepingError(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a delayed write error only at close, so its result counts.
    return close(fd) == 0;
}

bool ReplaceWith(const std::string& from, const std::string& to)
{
    // rename replaces the target in one step, but fails across file systems.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

std::string ProgramFolder()
{
    char self[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return ".";
    std::string folder(self, static_cast<size_t>(length));
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}
