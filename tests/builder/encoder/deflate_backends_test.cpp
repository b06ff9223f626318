// The deflate encoders behind --level must make one raw deflate stream that
// zlib's inflate, as the applier runs it, reads back byte for byte; the
// parallel ones join the streams of their parts.
#include <gtest/gtest.h>
#include <zlib.h>

#include "builder/encoder/deflate_backends.h"
#include "tests/builder/builder_fixture.h"

namespace {

// Inflates a raw deflate stream as the applier does; false unless the stream
// ends exactly at its end.
bool Inflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& data)
{
    z_stream inflater{};
    if (inflateInit2(&inflater, -15) != Z_OK) return false;
    inflater.next_in = const_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    data.clear();
    int status = Z_OK;
    while (status == Z_OK) {
        uint8_t buffer[1 << 16];
        inflater.next_out = buffer;
        inflater.avail_out = sizeof buffer;
        status = inflate(&inflater, Z_NO_FLUSH);
        data.insert(data.end(), buffer, buffer + (sizeof buffer - inflater.avail_out));
    }
    const bool ended = status == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    return ended;
}

TEST(RawDeflate, EveryLevelInflatesBack)
{
    // Large enough to be cut into parts; a mix of runs, text and noise.
    std::vector<uint8_t> data(3u << 20, 0);
    const std::vector<uint8_t> text = TextBytes(1u << 20, 1);
    const std::vector<uint8_t> noise = RandomBytes(300000, 2);
    std::copy(text.begin(), text.end(), data.begin() + 1000);
    std::copy(noise.begin(), noise.end(), data.begin() + (2u << 20));
    for (const CompressionLevel level : {CompressionLevel::Fast, CompressionLevel::Default}) {
        SCOPED_TRACE(static_cast<int>(level));
        std::vector<uint8_t> stream;
        ASSERT_TRUE(RawDeflate(data, level, stream));
        std::vector<uint8_t> back;
        ASSERT_TRUE(Inflate(stream, back));
        EXPECT_TRUE(back == data);
        EXPECT_LT(stream.size(), data.size() / 4);
    }
}

// Dense stretches (zopfli) and bulk ones (libdeflate, in parts) make one
// stream; tiny dense stretches ride with their bulk neighbours.
TEST(RawDeflate, SegmentsJoinIntoOneStream)
{
    std::vector<uint8_t> data = TextBytes(40000, 4);
    const std::vector<uint8_t> bulk = RandomBytes(2500000, 5);
    data.insert(data.end(), bulk.begin(), bulk.end());
    const std::vector<uint8_t> tail = TextBytes(20000 + 100, 6);
    data.insert(data.end(), tail.begin(), tail.end());
    const std::vector<DeflateSegment> segments = {{40000, false}, {2500000, true}, {100, false}, {20000, false}};
    std::vector<uint8_t> stream;
    ASSERT_TRUE(RawDeflateSegments(data, segments, CompressionLevel::Default, stream));
    std::vector<uint8_t> back;
    ASSERT_TRUE(Inflate(stream, back));
    EXPECT_TRUE(back == data);
    EXPECT_FALSE(RawDeflateSegments(data, {{10, true}}, CompressionLevel::Default, stream));  // lengths must add up
}

TEST(RawDeflate, SmallAndEmptyInputs)
{
    for (const size_t size : {size_t{0}, size_t{1}, size_t{5000}}) {
        const std::vector<uint8_t> data = TextBytes(size, 3);
        for (const CompressionLevel level : {CompressionLevel::Fast, CompressionLevel::Default, CompressionLevel::Max}) {
            std::vector<uint8_t> stream;
            ASSERT_TRUE(RawDeflate(data, level, stream));
            std::vector<uint8_t> back;
            ASSERT_TRUE(Inflate(stream, back)) << size;
            EXPECT_TRUE(back == data) << size;
        }
    }
}

}  // namespace
