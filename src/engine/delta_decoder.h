// The delta decoder: rebuilds one file version from an older one and the
// five delta streams of a source variant, keeping a running checksum and
// byte total of its output. Allocates nothing; reads and writes only
// through the file operations, so it runs natively too.
#pragma once

#include <cstdint>

#include "base/result_code.h"
#include "package/entry_format.h"
#include "support/file_ops.h"

// A stream: Length bytes of File from Start on. Streams may share a file.
struct StreamSpan {
    FileHandle File = NoFile;
    int32_t Start = 0;
    int32_t Length = 0;
};

struct DecoderFiles {
    FileHandle Source = NoFile;   // open for reading
    FileHandle Output = NoFile;   // empty, readable and writable, at its start
    StreamSpan Streams[StreamCount];
    // Reads the source, and the output written so far, through views of the
    // files where they can be had; false keeps to the page cache and reads
    // of the output file (tests run both ways).
    bool MapFiles = true;
};

// The variant's streams where they lie in the payload file: one after the
// other from StreamStart on.
void SetPayloadStreams(DecoderFiles& files, const SourceVariant& variant, FileHandle payload);

struct DecoderResult {
    // Ok, DamagedPackage (damaged stream, or output that would pass the
    // expected length), or why a write failed (DiskFull, WriteDenied,
    // FileLocked)
    ResultCode Code = ResultCode::Ok;
    uint32_t OutputCrc = 0xFFFFFFFFu;
    int32_t OutputTotal = 0;
};

// Called now and then during a long decode, so that a caller with a window
// keeps it answering; the builder and the fuzzers pass none.
using DecoderIdle = void (*)();

[[nodiscard]] DecoderResult DeltaDecoder(const SourceVariant& variant, int32_t expectedLength,
                                         const DecoderFiles& files, DecoderIdle idle = nullptr);
