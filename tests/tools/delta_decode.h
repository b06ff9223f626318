// The applier's delta decoder run over bytes in memory: the source and the
// streams go to temporary files (the streams one after the other in one
// file, as in a payload), and the output comes back as bytes.
#pragma once

#include <cstdint>
#include <span>

#include "base/result_code.h"
#include "builder/writing/record_writer.h"
#include "support/file_ops.h"

struct DecodedDelta {
    ResultCode Code = ResultCode::Ok;
    ByteVector Output;
    uint32_t Crc = 0;
    int32_t Total = 0;
};

// The record is used as given (StreamLength[0] included). output replaces
// the fresh output file when given; mapFiles as in DecoderFiles.
DecodedDelta DecodeFromMemory(std::span<const uint8_t> source, const SourceVariant& record, const StreamSet& streams,
                              int32_t expectedLength, FileHandle output = NoFile, bool mapFiles = true);
inline DecodedDelta DecodeFromMemory(std::span<const uint8_t> source, const VariantData& variant,
                                     int32_t expectedLength)
{
    return DecodeFromMemory(source, variant.Record, variant.Streams, expectedLength);
}
