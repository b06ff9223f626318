// A read-only view of a whole input file: the encoder reads the old and new
// contents where the system keeps them, without a private copy of each.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Unmaps on destruction; moving hands the view over.
struct MappedFile {
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    std::span<const uint8_t> Bytes;  // empty for an empty file
};

// Maps the whole file at path. False, with errno set, when it cannot be
// opened or mapped.
[[nodiscard]] bool MapFile(const std::string& path, MappedFile& file);
