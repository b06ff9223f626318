// Windows programs told by their first bytes; see program_files.h.
#include "builder/inputs/program_files.h"

#include "builder/inputs/mapped_file.h"

bool StartsAsWindowsProgram(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

bool IsWindowsProgramFile(const std::string& path)
{
    MappedFile content;
    if (!MapFile(path, content)) return true;
    return content.Bytes.size() < 2 || StartsAsWindowsProgram(content.Bytes);
}
