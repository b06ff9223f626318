// Files named in UTF-8 over the POSIX calls, whose names are UTF-8 already;
// see utf8_files.h.
#include "support/utf8_files.h"

FileHandle OpenReadOnlyUtf8(const std::string& path)
{
    return OpenReadOnly(path);
}
