// The decoder over bytes in memory; see delta_decode.h.
#include "tests/tools/delta_decode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/delta_decoder.h"

namespace {

// Large inputs go in pieces: the file operations count in 32 bits.
constexpr size_t Piece = size_t{1} << 20;

// The returned handle is at offset 0, so a reader starts with the first byte. An empty span gives
// an empty file, which is how DecodeFromMemory makes its output file.
ScopedFile TempFileWith(std::span<const uint8_t> bytes)
{
    ScopedFile file(CreateTempFile());
    EXPECT_TRUE(file);
    // 2.5 MiB go out as 1 MiB, 1 MiB and 0.5 MiB. done advances even when a write fails, so the
    // loop ends and the failure is reported by the expectation alone.
    for (size_t done = 0; file && done < bytes.size();) {
        const size_t n = std::min(bytes.size() - done, Piece);
        EXPECT_TRUE(WriteBytes(file.Get(), bytes.data() + done, static_cast<int32_t>(n)));
        done += n;
    }
    EXPECT_EQ(SeekTo(file.Get(), 0), 0);
    return file;
}

ByteVector ReadAll(FileHandle file)
{
    const int32_t length = FileLength(file);
    // A negative length counts as an empty file instead of turning into a huge size_t.
    ByteVector bytes(static_cast<size_t>(std::max(length, 0)));
    EXPECT_EQ(SeekTo(file, 0), 0);
    size_t done = 0;
    while (done < bytes.size()) {
        int32_t got = 0;
        const size_t n = std::min(bytes.size() - done, Piece);
        EXPECT_TRUE(ReadBytesCounted(file, bytes.data() + done, static_cast<int32_t>(n), got));
        // Without this a read that makes no progress would repeat for ever; the resize below then
        // cuts the buffer to what was really read.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

DecodedDelta DecodeFromMemory(std::span<const uint8_t> source, const SourceVariant& record, const StreamSet& streams,
                              int32_t expectedLength, FileHandle output, bool mapFiles)
{
    ScopedFile sourceFile = TempFileWith(source);
    ScopedFile outputFile = TempFileWith({});
    ByteVector joined;
    for (const auto& stream : streams) joined.insert(joined.end(), stream.begin(), stream.end());
    ScopedFile streamFile = TempFileWith(joined);
    DecoderFiles files;
    files.Source = sourceFile.Get();
    // A handle given by the caller stays open for the caller; outputFile closes itself, but only
    // after ReadAll in the return statement has run.
    files.Output = output != NoFile ? output : outputFile.Get();
    files.MapFiles = mapFiles;
    int32_t start = 0;
    for (int i = 0; i < StreamCount; ++i) {
        const auto length = static_cast<int32_t>(streams[i].size());
        // Streams of 5, 0 and 7 bytes start at 0, 5 and 5: an empty stream takes no room but keeps
        // its slot. The order must match the joining loop above.
        files.Streams[i] = {streamFile.Get(), start, length};
        start += length;
    }
    const DecoderResult result = DeltaDecoder(record, expectedLength, files);
    // The output is read back whatever the result code is, so a test can also look at what a
    // failed run left behind.
    return DecodedDelta{result.Code, ReadAll(files.Output), result.OutputCrc, result.OutputTotal};
}
