// One source variant decoded as the applier's check pass decodes it, for
// verify and the benchmark's native apply.
#pragma once

#include <cstdint>

#include "engine/delta_decoder.h"
#include "package/entry_reader.h"

// Decodes the variant from source into output, its streams read where they
// lie in the payload; a variant of the reference transform with its encoded
// forms in temporary files. False when those cannot be made.
[[nodiscard]] bool DecodeVariant(FileHandle payload, const SourceVariant& variant, int32_t expected, FileHandle source,
                                 FileHandle output, DecoderResult& result);
