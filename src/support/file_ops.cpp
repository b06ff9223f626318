// The file operations that both platforms build from the others.
#include "support/file_ops.h"

bool FileExists(const std::string& path)
{
    const FileHandle file = OpenReadOnly(path);
    if (file == NoFile) return false;
    CloseFile(file);
    return true;
}
