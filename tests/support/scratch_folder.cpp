// The platform-neutral test helpers: file shortcuts over the operations
// under test.
#include "tests/support/scratch_folder.h"

#include "support/file_ops.h"

// Lets tests create and read whole files in one call; WriteNewFile fails if the path already
// exists, because it goes through CreateNew.
bool WriteNewFile(const std::string& path, std::string_view bytes)
{
    ScopedFile file(CreateNew(path));
    return file && WriteBytes(file.Get(), bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string ReadWholeFile(const std::string& path)
{
    ScopedFile file(OpenReadOnly(path));
    if (!file) return "<missing>";
    std::string content(static_cast<size_t>(FileLength(file.Get())), '\0');
    int32_t got = 0;
    if (!ReadBytesCounted(file.Get(), content.data(), static_cast<int32_t>(content.size()), got)) {
        return "<unreadable>";
    }
    // Trims to the bytes actually read. Failures above return marker texts, so a comparison with
    // expected content fails readably.
    content.resize(static_cast<size_t>(got));
    return content;
}
