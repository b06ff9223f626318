// Runs bytes through a liblzma encoder and hands its output on: the
// payload writer keeps it, the encoder's size estimate only counts it; and
// the dictionary size both give it.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <span>

// The smallest power of two from liblzma's least that holds bytes, but not
// above most.
inline uint32_t LzmaDictionaryFor(size_t bytes, uint32_t most)
{
    uint32_t dictionary = LZMA_DICT_SIZE_MIN;
    while (dictionary < bytes && dictionary < most) dictionary *= 2;
    return dictionary;
}

// Feeds part to stream; LZMA_FINISH ends the stream. take(data, size) gets
// each piece of output. False when the encoder fails.
template <typename Take>
bool FeedLzma(lzma_stream& stream, std::span<const uint8_t> part, lzma_action action, Take take)
{
    stream.next_in = part.data();
    stream.avail_in = part.size();
    uint8_t buffer[16384];
    for (;;) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        const lzma_ret status = lzma_code(&stream, action);
        if (status != LZMA_OK && status != LZMA_STREAM_END) return false;
        take(buffer, sizeof buffer - stream.avail_out);
        if (action == LZMA_FINISH ? status == LZMA_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0)
            return true;
    }
}
