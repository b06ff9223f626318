// The new file's labels matched to the old file's, on two versions of a
// small program for each machine: the encoding decodes back, most targets
// match, and the new version then costs less to compress after the old one
// than it does untransformed.
#include <gtest/gtest.h>

#include <lzma.h>

#include <string>
#include <vector>

#include "builder/encoder/reference_labels.h"
#include "tests/tools/test_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sample(const std::string& name)
{
    return FileBytes(std::string(QRV_PE_SAMPLES) + "/" + name);
}

size_t Compressed(const Bytes& bytes)
{
    Bytes out(lzma_stream_buffer_bound(bytes.size()));
    size_t size = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(9, LZMA_CHECK_NONE, nullptr, bytes.data(), bytes.size(), out.data(), &size,
                                      out.size()),
              LZMA_OK);
    return size;
}

// What the new bytes add to the old ones in one compressed stream: a
// stand-in for the delta between them.
size_t CostAfter(const Bytes& before, const Bytes& after)
{
    Bytes both = before;
    both.insert(both.end(), after.begin(), after.end());
    return Compressed(both) - Compressed(before);
}

TEST(ReferenceLabels, MatchedLabelsDecodeBackAndCostLess)
{
    for (const char* machine : {"x64", "x86"}) {
        SCOPED_TRACE(machine);
        const Bytes oldFile = Sample(std::string("sample_v1_") + machine + ".exe");
        const Bytes newFile = Sample(std::string("sample_v2_") + machine + ".exe");
        ASSERT_FALSE(oldFile.empty());
        ASSERT_FALSE(newFile.empty());
        Bytes oldEncoded;
        ASSERT_EQ(EncodeByRank(oldFile, true, oldEncoded), TransformResult::Done);
        LabelledImage matched;
        ASSERT_EQ(EncodeMatched(oldFile, newFile, true, matched), TransformResult::Done);
        EXPECT_GT(matched.Matched * 10, matched.Targets * 8) << matched.Matched << " of " << matched.Targets;
        Bytes decoded;
        ASSERT_EQ(DecodeTransformed(matched.Encoded, decoded), TransformResult::Done);
        EXPECT_TRUE(decoded == newFile);
        EXPECT_LT(CostAfter(oldEncoded, matched.Encoded), CostAfter(oldFile, newFile));
    }
}

TEST(ReferenceLabels, ImagesOfTwoMachinesAreNotMatched)
{
    LabelledImage matched;
    EXPECT_EQ(EncodeMatched(Sample("sample_v1_x64.exe"), Sample("sample_v2_x86.exe"), true, matched),
              TransformResult::NotTransformable);
}

}  // namespace
