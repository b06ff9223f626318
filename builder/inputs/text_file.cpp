// Reading an input text file; see text_file.h.
#include "builder/inputs/text_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "builder/system/host_files.h"
#include "builder/writing/package_writer.h"
#include "builder/writing/std_file.h"

bool ReadTextFile(const std::string& path, std::string& text, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadAllOf(OpenStdFile(OpenStream(path, "rb")), bytes)) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}
