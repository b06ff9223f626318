// Helpers shared by the builder's tests.
#include "builder_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

void TempTree::Write(const std::string& relative, const std::string& content, int64_t mtime) const
{
    Write(relative, std::vector<uint8_t>(content.begin(), content.end()), mtime);
}

void TempTree::Write(const std::string& relative, const std::vector<uint8_t>& content, int64_t mtime) const
{
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffered bytes first, so the check below also catches a late write error
    // and no later write can replace the time set afterwards.
    out.close();
    ASSERT_TRUE(out) << path;
    if (mtime != 0) {
        // The same value, in seconds since 1970, becomes both access and modification time.
        utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
}

void TempTree::MakeFolder(const std::string& relative) const
{
    std::filesystem::create_directories(Path(relative));
}

bool TempTree::Exists(const std::string& relative) const
{
    return std::filesystem::exists(Path(relative));
}
