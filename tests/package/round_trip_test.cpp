// Writer to loader: every payload comes back byte for byte, stored or
// deflated, around the chunk size and beyond it.
#include <gtest/gtest.h>

#include <ostream>

#include "package_fixture.h"

namespace {

// Text-like bytes, bytes deflate cannot shrink, and zeros, which shrink so
// far that the decoder still holds many chunks of output when the area ends.
enum class Content { Text, Random, Zeros };

struct RoundTrip {
    size_t Size;
    Content Kind;
    bool Compressed;
};

std::vector<uint8_t> ContentOf(const RoundTrip& trip)
{
    switch (trip.Kind) {
    case Content::Text: return PatternBytes(trip.Size);
    case Content::Random: return RandomBytes(trip.Size, 11);
    case Content::Zeros: break;
    }
    return std::vector<uint8_t>(trip.Size, 0);
}

void PrintTo(const RoundTrip& trip, std::ostream* out)
{
    *out << trip.Size << (trip.Compressed ? " bytes compressed" : " bytes stored");
}

class PackageRoundTrip : public PackageTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PackageRoundTrip, PayloadComesBackUnchanged)
{
    const RoundTrip& trip = GetParam();
    const auto payload = ContentOf(trip);
    const auto stub = SampleStub();
    const auto package = Build(PackageParts{.Stub = stub, .Compressed = trip.Compressed, .FolderData = payload});
    if (!trip.Compressed) {
        EXPECT_EQ(Distance(package), Container::MinDistance + trip.Size);
    }

    ASSERT_EQ(LoadBytes(package), ResultCode::Ok);
    EXPECT_EQ(PayloadContent(), payload);
    EXPECT_EQ(package_.FolderRecordsStart, 0);
}

std::vector<RoundTrip> Trips()
{
    std::vector<RoundTrip> trips;
    for (const bool compressed : {false, true}) {
        for (const size_t size : {0, 1, 1023, 1024, 1025, 2048, 5000, 8192})
            trips.push_back({size, Content::Text, compressed});
        trips.push_back({70000, Content::Random, compressed});
        trips.push_back({70000, Content::Zeros, compressed});
    }
    return trips;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PackageRoundTrip, ::testing::ValuesIn(Trips()), [](const auto& row) {
    return std::string(row.param.Compressed ? "Compressed" : "Stored") + std::to_string(row.param.Size) +
           (row.param.Kind == Content::Random ? "Random" : row.param.Kind == Content::Zeros ? "Zeros" : "");
});

}  // namespace
