// The file operations that both platforms build from the others.
#include "support/file_ops.h"

// Reads into a local string first, so a failed read leaves content empty rather than half filled.
// A file that yields fewer bytes than its length is still a success, cut to what arrived.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    content.clear();
    const ScopedFile file(OpenReadOnly(path));
    if (!file) return false;
    const int32_t length = FileLength(file.Get());
    if (length < 0) return false;
    std::string read(static_cast<size_t>(length), '\0');
    int32_t got = 0;
    if (!ReadBytesCounted(file.Get(), read.data(), length, got)) return false;
    read.resize(static_cast<size_t>(got));
    content = std::move(read);
    return true;
}

// Stricter than ReadWholeFile: a short read is a failure here. The file position moves, and bytes
// may already be resized when false comes back.
bool ReadWholeOpenFile(FileHandle file, std::vector<uint8_t>& bytes)
{
    const int32_t length = FileLength(file);
    if (length < 0 || SeekTo(file, 0) != 0) return false;
    bytes.resize(static_cast<size_t>(length));
    int32_t got = 0;
    return length == 0 || (ReadBytesCounted(file, bytes.data(), length, got) && got == length);
}

bool FileExists(const std::string& path)
{
    const FileHandle file = OpenReadOnly(path);
    if (file == NoFile) return false;
    CloseFile(file);
    return true;
}
