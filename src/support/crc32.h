// CRC-32 (reflected polynomial 0xEDB88320) without the final inversion, and
// the file fingerprint match built on it. Every identity test of the engine
// rests on these.
#pragma once

#include <cstdint>

#include "support/file_ops.h"

inline constexpr uint32_t CrcStart = 0xFFFFFFFFu;

// Folds count bytes into the register; count <= 0 leaves it unchanged.
uint32_t Crc32Update(const void* bytes, int32_t count, uint32_t crc);

// Checksum of an open file with [windowStart, windowStart + windowLength)
// left out (length 0: whole file). Moves the file position. ok is false when
// a read failed or came up short, or when the window does not lie within the
// file (negative, or starting past the end); the value is then not to be
// trusted. A window that starts inside the file may reach past its end.
uint32_t FileCrc32(FileHandle file, int32_t windowStart, int32_t windowLength, bool* ok = nullptr);

struct FileFingerprint {
    int32_t Size = 0;
    uint32_t Crc = 0;
    int32_t WindowStart = 0;
    int32_t WindowLength = 0;
};

// Size first; the checksum only when the sizes agree. A file that cannot be
// read completely never matches.
bool MatchesFingerprint(FileHandle file, const FileFingerprint& fingerprint);
