// The builder's owner of a C stream: closed on every way out. Where a write
// must be confirmed, release it and check std::fclose.
#pragma once

#include <cstdio>
#include <memory>

using FileCloser = decltype([](std::FILE* file) { std::fclose(file); });
using OpenStdFile = std::unique_ptr<std::FILE, FileCloser>;
