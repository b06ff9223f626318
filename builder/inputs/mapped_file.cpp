// Read-only mappings of input files; see mapped_file.h.
#include "builder/inputs/mapped_file.h"

#include <utility>

#include "builder/system/host_files.h"

// Each MappedFile owns the mapping its Bytes span shows, and a move leaves an empty span behind,
// so that one view is not unmapped twice.
MappedFile::MappedFile(MappedFile&& other) noexcept : Bytes(std::exchange(other.Bytes, {})) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    // Without this test, moving an object onto itself would unmap the view and then keep the span
    // pointing at it.
    if (this != &other) {
        UnmapWholeFile(Bytes);
        Bytes = std::exchange(other.Bytes, {});
    }
    return *this;
}

MappedFile::~MappedFile()
{
    UnmapWholeFile(Bytes);
}

bool MapFile(const std::string& path, MappedFile& file)
{
    // Releases the view the caller's object held before a new one is mapped.
    file = MappedFile{};
    return MapWholeFile(path, file.Bytes);
}
