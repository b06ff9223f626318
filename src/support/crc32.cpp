// CRC-32 over buffers and open files, and the fingerprint match that
// recognises file versions by size and checksum.
#include "support/crc32.h"

#include <zlib.h>

namespace {

constexpr int32_t ReadBufferSize = 16 * 1024;

// Folds the bytes [from, to) of the file into crc. False when the seek or
// any read fails or delivers fewer bytes than asked for.
bool FoldRange(FileHandle file, int32_t from, int32_t to, uint32_t& crc)
{
    if (from >= to) return true;
    if (SeekTo(file, from) != from) return false;
    unsigned char buffer[ReadBufferSize];
    while (from < to) {
        const int32_t want = to - from < ReadBufferSize ? to - from : ReadBufferSize;
        int32_t got = 0;
        if (!ReadBytesCounted(file, buffer, want, got) || got != want) return false;
        crc = Crc32Update(buffer, want, crc);
        from += want;
    }
    return true;
}

}  // namespace

// zlib's CRC-32 is the same checksum, several bytes a step instead of one
// (the byte-wise loop took about a tenth of the applier's CPU time on a
// folder upgrade); it inverts the register on the way in and out, which
// this register does not.
uint32_t Crc32Update(const void* bytes, int32_t count, uint32_t crc)
{
    if (count <= 0) return crc;
    const auto length = static_cast<z_size_t>(count);
    return ~static_cast<uint32_t>(crc32_z(~crc, static_cast<const Bytef*>(bytes), length));
}

uint32_t FileCrc32(FileHandle file, int32_t windowStart, int32_t windowLength, bool* ok)
{
    uint32_t crc = CrcStart;
    bool complete = false;
    const int32_t size = FileLength(file);
    if (size < 0) {
        // The length itself could not be read.
    } else if (windowLength == 0) {
        complete = FoldRange(file, 0, size, crc);
    } else if (windowStart >= 0 && windowLength > 0 && windowStart <= size) {
        // A window that reaches past the end leaves only the bytes before it.
        const int64_t windowEnd = static_cast<int64_t>(windowStart) + windowLength;
        const int32_t after = windowEnd < size ? static_cast<int32_t>(windowEnd) : size;
        complete = FoldRange(file, 0, windowStart, crc) && FoldRange(file, after, size, crc);
    }
    // Otherwise a negative window, or one starting beyond the end, describes
    // bytes that this file does not have: no checksum of it can be trusted.
    if (ok != nullptr) *ok = complete;
    return crc;
}

bool MatchesFingerprint(FileHandle file, const FileFingerprint& fingerprint)
{
    const int32_t size = FileLength(file);
    if (size < 0 || size != fingerprint.Size) return false;
    bool ok = false;
    const uint32_t crc = FileCrc32(file, fingerprint.WindowStart, fingerprint.WindowLength, &ok);
    return ok && crc == fingerprint.Crc;
}
