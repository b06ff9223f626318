// A variant of the reference transform (ReferenceTransformFlag): the
// source's encoded form is made, the delta decoder rebuilds the next
// version's encoded form from it, and that is decoded into the version
// itself. Platform-neutral, as the decoder is.
#pragma once

#include "engine/delta_decoder.h"
#include "package/entry_format.h"
#include "support/file_ops.h"

struct TransformedFiles {
    FileHandle Source = NoFile;   // the installed or intermediate version, open for reading
    FileHandle Output = NoFile;   // empty, readable and writable, at its start
    FileHandle Payload = NoFile;  // where the variant's streams lie
    // Empty, readable and writable: where the two encoded forms are made
    // (the caller removes them).
    FileHandle EncodedSource = NoFile;
    FileHandle EncodedOutput = NoFile;
};

// Rebuilds the version of expectedLength bytes into files.Output. The
// result is the decoder's (its checksum and total those of the version
// written), or DamagedPackage when the source does not encode as the
// builder encoded it, the encoded output does not decode, or the version is
// not expectedLength bytes; a failed write gives its own code.
[[nodiscard]] DecoderResult DecodeTransformedVariant(const SourceVariant& variant, int32_t expectedLength,
                                                     const TransformedFiles& files, DecoderIdle idle);
