// Test helpers for the package loader; see package_fixture.h.
#include "package_fixture.h"

#include <filesystem>

#include "base/session.h"
#include "package/loader.h"
#include "support/file_ops.h"

// Builds packages with the writer, edits the finished bytes and loads them from a file in the
// test's scratch folder. The edits find the header through the distance in the trailer's first
// four bytes, counted back from the end of the package, so a wrong distance has to be set after
// the other edits. LoadBytes fills package_ and reader_, and PayloadContent then reads the file
// that package_ holds.
std::vector<uint8_t> SampleStub()
{
    std::vector<uint8_t> stub{'M', 'Z'};
    for (int i = 0; i < 300; ++i) stub.push_back(static_cast<uint8_t>(i * 7));
    return stub;
}

std::vector<uint8_t> Build(const PackageParts& parts)
{
    std::vector<uint8_t> package;
    EXPECT_TRUE(BuildPackage(parts, package));
    return package;
}

uint32_t Distance(const std::vector<uint8_t>& package)
{
    return Container::LoadLe32(package.data() + package.size() - Container::TrailerSize);
}

void SetDistance(std::vector<uint8_t>& package, uint32_t distance)
{
    Container::StoreLe32(package.data() + package.size() - Container::TrailerSize, distance);
}

// The pointer leads into the vector's own storage, so it must not be used after an edit that
// changes the package's size.
uint8_t* Header(std::vector<uint8_t>& package)
{
    return package.data() + package.size() - Distance(package);
}

size_t PayloadAreaStart(const std::vector<uint8_t>& package)
{
    return package.size() - Distance(package) + Container::HeaderSize;
}

void CutPayloadArea(std::vector<uint8_t>& package, size_t count)
{
    const uint32_t distance = Distance(package);
    const auto trailer = package.end() - Container::TrailerSize;
    package.erase(trailer - static_cast<std::ptrdiff_t>(count), trailer);
    // The trailer moves forward unchanged, so its distance is now too large by count. A count
    // above Distance - MinDistance would cut into the header.
    SetDistance(package, distance - static_cast<uint32_t>(count));
}

void ExtendPayloadArea(std::vector<uint8_t>& package, const std::vector<uint8_t>& bytes)
{
    const uint32_t distance = Distance(package);
    package.insert(package.end() - Container::TrailerSize, bytes.begin(), bytes.end());
    SetDistance(package, distance + static_cast<uint32_t>(bytes.size()));
}

void PackageTest::SetUp()
{
    // Session is shared by the tests of the program, so each one starts from a fresh state.
    Session = SessionState{};
}

// The payload file goes before the folder does.
void PackageTest::TearDown()
{
    package_ = LoadedPackage{};
}

std::string PackageTest::PathOf(const std::string& name) const
{
    return (std::filesystem::path(folder_.Path()) / name).string();
}

ResultCode PackageTest::LoadBytes(const std::vector<uint8_t>& package)
{
    const std::string path = PathOf("package.exe");
    EXPECT_TRUE(WriteWholeFile(path, package));
    const ResultCode loaded = LoadPackage(path, package_);
    reader_ = package_.Reader();
    return loaded;
}

std::vector<uint8_t> PackageTest::PayloadContent()
{
    const FileHandle payload = package_.Payload.Get();
    // After a failed load there is no payload file, and the content is empty rather than a test
    // failure.
    if (payload == NoFile) return {};
    const int32_t position = CurrentPosition(payload);
    std::vector<uint8_t> content(static_cast<size_t>(FileLength(payload)));
    int32_t got = 0;
    SeekTo(payload, 0);
    EXPECT_TRUE(ReadBytesCounted(payload, content.data(), static_cast<int32_t>(content.size()), got));
    EXPECT_EQ(got, static_cast<int32_t>(content.size()));
    SeekTo(payload, position);
    return content;
}
