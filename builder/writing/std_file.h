// The builder's owner of a C stream: closed on every way out. Where a write
// must be confirmed, release it and check std::fclose.
#pragma once

#include <cstdio>
#include <memory>

// A named type (not a lambda's), so that functions can take the owner
// across files.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenStdFile = std::unique_ptr<std::FILE, FileCloser>;
