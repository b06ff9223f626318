// The fuzz input as a payload file, for the targets of the readers that
// take their bytes from one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "package/payload_reader.h"
#include "support/file_ops.h"

// The bytes as a delete-on-close payload file, positioned at its start.
struct PayloadInput {
    PayloadInput(const uint8_t* data, size_t size) : File(CreateTempFile())
    {
        if (!File || (size > 0 && !WriteBytes(File.Get(), data, static_cast<int32_t>(size))) ||
            SeekTo(File.Get(), 0) != 0) {
            std::fprintf(stderr, "cannot make a temporary file\n");
            std::abort();
        }
        Reader.File = File.Get();
    }
    ScopedFile File;
    PayloadReader Reader;
};
