// The platform-neutral test helpers: file shortcuts over the operations
// under test.
#include "tests/tools/scratch_folder.h"

#include <gtest/gtest.h>

#include "support/file_ops.h"

// Writes and reads whole files for tests in single calls. PutFile removes what is there and then
// relies on WriteNewFile, while ReadWholeFile reports trouble through marker texts in place of the
// content, so a comparison with the expected text fails visibly.
bool WriteNewFile(const std::string& path, std::string_view bytes)
{
    ScopedFile file(CreateNew(path));
    return file && WriteBytes(file.Get(), bytes.data(), static_cast<int32_t>(bytes.size()));
}

void PutFile(const std::string& path, std::string_view bytes)
{
    // The old file has to go first, because WriteNewFile refuses a path that exists. The failure
    // is not fatal: the write is still tried.
    if (FilePresent(path) && !DeleteForced(path)) ADD_FAILURE() << "cannot replace " << path;
    if (!WriteNewFile(path, bytes)) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadWholeFile(const std::string& path)
{
    std::string content;
    if (ReadWholeFile(path, content)) return content;
    return FileExists(path) ? "<unreadable>" : MissingFile;
}
