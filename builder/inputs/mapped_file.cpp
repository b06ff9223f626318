// Read-only mappings of input files; see mapped_file.h.
#include "builder/inputs/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

void Unmap(std::span<const uint8_t> bytes)
{
    if (!bytes.empty()) munmap(const_cast<uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept : Bytes(std::exchange(other.Bytes, {})) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Unmap(Bytes);
        Bytes = std::exchange(other.Bytes, {});
    }
    return *this;
}

MappedFile::~MappedFile()
{
    Unmap(Bytes);
}

bool MapFile(const std::string& path, MappedFile& file)
{
    file = MappedFile{};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    // A mapping of nothing is refused; an empty file needs none.
    if (info.st_size == 0) {
        close(fd);
        return true;
    }
    void* view = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    const int saved = errno;
    close(fd);
    errno = saved;
    if (view == MAP_FAILED) return false;
    file.Bytes = {static_cast<const uint8_t*>(view), static_cast<size_t>(info.st_size)};
    return true;
}
