// Helpers shared by the builder's tests.
#include "builder_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "engine/delta_decoder.h"
#include "support/file_ops.h"

TempTree::TempTree()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qrvbuild-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
    root_ = pattern;
}

TempTree::~TempTree()
{
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void TempTree::Write(const std::string& relative, const std::string& content, int64_t mtime) const
{
    Write(relative, std::vector<uint8_t>(content.begin(), content.end()), mtime);
}

void TempTree::Write(const std::string& relative, const std::vector<uint8_t>& content, int64_t mtime) const
{
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    out.close();
    ASSERT_TRUE(out) << path;
    if (mtime != 0) {
        utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
}

void TempTree::MakeFolder(const std::string& relative) const
{
    std::filesystem::create_directories(Path(relative));
}

bool TempTree::Exists(const std::string& relative) const
{
    return std::filesystem::exists(Path(relative));
}

namespace {

FileHandle FileWith(const std::vector<uint8_t>& bytes)
{
    FileHandle file = CreateTempFile();
    if (file == NoFile) return NoFile;
    // Written in pieces: the format's counts are 32-bit.
    for (size_t done = 0; done < bytes.size();) {
        const size_t n = std::min<size_t>(bytes.size() - done, 1 << 20);
        if (!WriteBytes(file, bytes.data() + done, static_cast<int32_t>(n))) {
            CloseFile(file);
            return NoFile;
        }
        done += n;
    }
    SeekTo(file, 0);
    return file;
}

}  // namespace

DecodeOutcome DecodeVariant(const VariantData& variant, const std::vector<uint8_t>& source, int32_t expectedLength)
{
    DecodeOutcome outcome;
    ScopedFile sourceFile(FileWith(source));
    ScopedFile output(CreateTempFile());
    // The streams one after the other in one file, as in a payload.
    std::vector<uint8_t> joined;
    for (const auto& stream : variant.Streams) joined.insert(joined.end(), stream.begin(), stream.end());
    ScopedFile streams(FileWith(joined));
    DecoderFiles files;
    int32_t start = 0;
    for (int k = 0; k < StreamCount; ++k) {
        const auto length = static_cast<int32_t>(variant.Streams[k].size());
        files.Streams[k] = {streams.Get(), start, length};
        start += length;
    }
    if (!sourceFile || !output || !streams) return outcome;
    files.Source = sourceFile.Get();
    files.Output = output.Get();
    const DecoderResult result = DeltaDecoder(variant.Record, expectedLength, files);
    outcome.Ok = result.Code == ResultCode::Ok;
    const int32_t length = FileLength(output.Get());
    outcome.Output.resize(static_cast<size_t>(std::max(length, 0)));
    SeekTo(output.Get(), 0);
    for (size_t done = 0; done < outcome.Output.size();) {
        const size_t n = std::min<size_t>(outcome.Output.size() - done, 1 << 20);
        if (!ReadBytes(output.Get(), outcome.Output.data() + done, static_cast<int32_t>(n))) break;
        done += n;
    }
    return outcome;
}
