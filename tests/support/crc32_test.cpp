// Checksums of buffers and files, excluded windows, and the fingerprint
// match that identifies file versions.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/crc32.h"
#include "support/file_ops.h"
#include "tests/tools/scratch_folder.h"

namespace {

uint32_t CrcOf(std::string_view bytes, uint32_t crc = CrcStart)
{
    return Crc32Update(bytes.data(), static_cast<int32_t>(bytes.size()), crc);
}

std::string AllByteValues()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// The standard CRC-32 of each input, XOR 0xFFFFFFFF (no final inversion).
struct CheckValue {
    std::string input;
    uint32_t crc;
};

TEST(Crc32Update, MatchesCheckValues)
{
    const CheckValue cases[] = {
        {"", 0xFFFFFFFFu},
        {"123456789", 0x340BC6D9u},  // standard check value 0xCBF43926
        {"abc", 0xCADBBE3Du},
        {"abfgh", 0x292FCA0Fu},
        {"許功蓋", 0x557F4902u},      // Big5 bytes B3 5C A5 5C BB 5C
        {AllByteValues(), 0xD6FA738Cu},
    };
    for (const CheckValue& c : cases) EXPECT_EQ(CrcOf(c.input), c.crc) << "input size " << c.input.size();
}

TEST(Crc32Update, IncrementalEqualsOneShot)
{
    const std::string text = "123456789";
    for (size_t split = 0; split <= text.size(); ++split) {
        const uint32_t first = CrcOf(std::string_view(text).substr(0, split));
        EXPECT_EQ(CrcOf(std::string_view(text).substr(split), first), 0x340BC6D9u) << "split at " << split;
    }
}

TEST(Crc32Update, NonPositiveCountLeavesRegister)
{
    const char bytes[] = "abc";
    for (int32_t count : {0, -1, INT32_MIN}) {
        EXPECT_EQ(Crc32Update(bytes, count, 0x12345678u), 0x12345678u) << "count " << count;
    }
}

class FileCrc32Test : public ::testing::Test {
protected:
    // An open file holding the given bytes.
    ScopedFile Open(std::string_view bytes)
    {
        const std::string path = scratch_.Join("f" + std::to_string(files_++));
        EXPECT_TRUE(WriteNewFile(path, bytes));
        ScopedFile file(OpenReadOnly(path));
        EXPECT_TRUE(file);
        return file;
    }

    ScratchFolder scratch_;
    int files_ = 0;
};

// The checksum of a file with a window equals that of the bytes that remain
// once the window is cut out.
struct WindowCase {
    const char* name;
    int32_t start;
    int32_t length;
    const char* kept;
};

TEST_F(FileCrc32Test, WindowLeavesOutItsBytes)
{
    const WindowCase cases[] = {
        {"no window", 0, 0, "abcdefgh"},
        {"length 0 ignores the start", 5, 0, "abcdefgh"},
        {"in the middle", 2, 3, "abfgh"},
        {"at the start", 0, 3, "defgh"},
        {"the whole file", 0, 8, ""},
        {"reaching the end", 6, 2, "abcdef"},
        {"passing the end", 6, 100, "abcdef"},
        {"starting at the end", 8, 4, "abcdefgh"},
        {"end beyond 2 GiB", 3, INT32_MAX, "abc"},
    };
    ScopedFile file = Open("abcdefgh");
    for (const WindowCase& c : cases) {
        bool ok = false;
        EXPECT_EQ(FileCrc32(file.Get(), c.start, c.length, &ok), CrcOf(c.kept)) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
    EXPECT_EQ(FileCrc32(file.Get(), 2, 3), 0x292FCA0Fu);
}

TEST_F(FileCrc32Test, EmptyFileIsStartValue)
{
    ScopedFile file = Open("");
    bool ok = false;
    EXPECT_EQ(FileCrc32(file.Get(), 0, 0, &ok), 0xFFFFFFFFu);
    EXPECT_TRUE(ok);
}

TEST_F(FileCrc32Test, WindowOutsideTheFileIsNotTrusted)
{
    ScopedFile file = Open("abcdefgh");
    const struct {
        const char* name;
        int32_t start;
        int32_t length;
    } cases[] = {
        {"start beyond the end", 9, 1},
        {"negative start", -1, 3},
        {"negative length", 2, -3},
    };
    for (const auto& c : cases) {
        bool ok = true;
        const uint32_t crc = FileCrc32(file.Get(), c.start, c.length, &ok);
        EXPECT_FALSE(ok) << c.name;
        // Whatever came out, it must not make the file match.
        EXPECT_FALSE(MatchesFingerprint(file.Get(), {8, crc, c.start, c.length})) << c.name;
    }
}

TEST_F(FileCrc32Test, ReadsFilesLargerThanItsBuffer)
{
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    ScopedFile file = Open(bytes);

    bool ok = false;
    EXPECT_EQ(FileCrc32(file.Get(), 0, 0, &ok), CrcOf(bytes));
    EXPECT_TRUE(ok);

    // A window spanning several buffer loads, ending off a buffer boundary.
    const uint32_t kept = CrcOf(std::string_view(bytes).substr(3100), CrcOf(std::string_view(bytes).substr(0, 1000)));
    EXPECT_EQ(FileCrc32(file.Get(), 1000, 2100, &ok), kept);
    EXPECT_TRUE(ok);
}

TEST_F(FileCrc32Test, FingerprintMatchesSizeAndChecksum)
{
    ScopedFile file = Open("abcdefgh");
    const uint32_t whole = CrcOf("abcdefgh");
    EXPECT_TRUE(MatchesFingerprint(file.Get(), {8, whole, 0, 0}));
    EXPECT_FALSE(MatchesFingerprint(file.Get(), {8, whole ^ 1, 0, 0}));
    // The window is part of the fingerprint.
    EXPECT_TRUE(MatchesFingerprint(file.Get(), {8, 0x292FCA0Fu, 2, 3}));
    EXPECT_FALSE(MatchesFingerprint(file.Get(), {8, whole, 2, 3}));
}

TEST_F(FileCrc32Test, FingerprintIgnoresBytesInsideTheWindow)
{
    // Two files that differ only inside the window both match; a change
    // outside it does not.
    const FileFingerprint fingerprint{8, CrcOf("abcgh"), 3, 3};
    ScopedFile original = Open("abcdefgh");
    ScopedFile stamped = Open("abcXYZgh");
    ScopedFile changed = Open("abcdefgX");
    EXPECT_TRUE(MatchesFingerprint(original.Get(), fingerprint));
    EXPECT_TRUE(MatchesFingerprint(stamped.Get(), fingerprint));
    EXPECT_FALSE(MatchesFingerprint(changed.Get(), fingerprint));
}

TEST_F(FileCrc32Test, SizeMismatchSkipsTheChecksum)
{
    ScopedFile file = Open("abcdefgh");
    ASSERT_EQ(SeekTo(file.Get(), 3), 3);
    // The checksum would have moved the position.
    EXPECT_FALSE(MatchesFingerprint(file.Get(), {7, CrcOf("abcdefg"), 0, 0}));
    EXPECT_FALSE(MatchesFingerprint(file.Get(), {9, CrcOf("abcdefgh"), 0, 0}));
    EXPECT_EQ(CurrentPosition(file.Get()), 3);
}

}  // namespace
