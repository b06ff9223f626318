// Whole runs over a variant of the reference transform, on two versions of
// a small program that MinGW built for this test: the check pass encodes
// the installed version, rebuilds the new version's encoded form from it
// and decodes that; a variant whose encoded form is damaged is refused
// before anything changes. Either way no encoded form is left behind.
#include <gtest/gtest.h>

#include "builder/writing/stream_writer.h"
#include "engine/apply_run.h"
#include "pe/reference_transform.h"
#include "tests/engine/engine_fixture.h"
#include "tests/tools/test_packages.h"

namespace {

using Names = std::vector<std::string>;

std::string TextOf(const ByteVector& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The variant as the builder writes one: its streams rebuild newEncoded
// from the old version's encoded form (copies of what the two share at
// either end, the rest literal), for the decoder's expected length; its
// record names the old version as installed, and its flags the sets of
// fields.
VariantData TransformedVariant(const ByteVector& oldVersion, const ByteVector& newVersion, ByteVector newEncoded,
                               uint8_t sets)
{
    ByteVector oldEncoded;
    EXPECT_EQ(EncodeByRank(oldVersion, sets, oldEncoded), TransformResult::Done);
    const auto expected = static_cast<int32_t>(EncodedLengthBound(newVersion.size(), LabelCountOf(oldEncoded)));
    const uint8_t flags = ReferenceTransformFlag | ((sets & ExceptionFields) != 0 ? ReferenceExceptionsFlag : 0) |
                          ((sets & HandlerTableFields) != 0 ? ReferenceHandlerTablesFlag : 0);
    const DecoderParams params{65535, flags, 255};
    DeltaWriter writer;
    StartDelta(writer, oldEncoded, expected, params);
    size_t prefix = 0;
    while (prefix < oldEncoded.size() && prefix < newEncoded.size() && oldEncoded[prefix] == newEncoded[prefix]) ++prefix;
    if (prefix > 0) {
        EXPECT_TRUE(PutCopy(writer, 0, static_cast<int32_t>(prefix)));
    }
    const size_t most = MaxMagnitude(writer.Commands.SizeBound);
    for (size_t at = prefix; at < newEncoded.size(); at += most) {
        const size_t n = std::min(most, newEncoded.size() - at);
        EXPECT_TRUE(PutRun(writer, std::span<const uint8_t>(newEncoded).subspan(at, n), RunMode::Literal));
    }
    VariantData variant = FinishDelta(writer);
    variant.Record.SourceCrc = Crc32Of(oldVersion);
    variant.Record.SourceSize = static_cast<int32_t>(oldVersion.size());
    return variant;
}

class TransformedRuns : public EngineTest {
protected:
    void UseUpgrade(const ByteVector& newEncoded, uint8_t sets = ExceptionFields)
    {
        PatchedFileFields entry;
        entry.Name = "app.exe";
        entry.NewCrc = Crc32Of(new_);
        entry.NewSize = static_cast<int32_t>(new_.size());
        entry.Variants.push_back(TransformedVariant(old_, new_, newEncoded, sets));
        ByteVector entries;
        AddPatched(entries, entry);
        UseSection("bak", entries);
    }

    const ByteVector old_ = FileBytes(QRV_PE_SAMPLE_OLD);
    const ByteVector new_ = FileBytes(QRV_PE_SAMPLE_NEW);
};

TEST_F(TransformedRuns, InstalledVersionIsEncodedAndTheNewOneDecoded)
{
    ASSERT_FALSE(old_.empty());
    Install("app.exe", TextOf(old_));
    ByteVector newEncoded;
    ASSERT_EQ(EncodeByRank(new_, true, newEncoded), TransformResult::Done);
    UseUpgrade(newEncoded);

    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_TRUE(Content("app.exe") == TextOf(new_));
    EXPECT_TRUE(Content("bak\\app.exe") == TextOf(old_));
    EXPECT_EQ(Entries(), (Names{"app.exe", "bak"}));
}

// A variant of version 2 has the installed version encoded as version 2:
// the rebuilt form copies its header from there.
TEST_F(TransformedRuns, HandlerTablesFlagEncodesTheInstalledVersionAsVersionTwo)
{
    Install("app.exe", TextOf(old_));
    ByteVector newEncoded;
    ASSERT_EQ(EncodeByRank(new_, ExceptionFields | HandlerTableFields, newEncoded), TransformResult::Done);
    ASSERT_EQ(newEncoded[4], 2);
    UseUpgrade(newEncoded, ExceptionFields | HandlerTableFields);

    ASSERT_EQ(ExecuteApplyRun(run_), ResultCode::Ok);
    EXPECT_TRUE(Content("app.exe") == TextOf(new_));
    EXPECT_TRUE(Content("bak\\app.exe") == TextOf(old_));
}

TEST_F(TransformedRuns, DamagedEncodedFormIsRefusedBeforeAnythingChanges)
{
    Install("app.exe", TextOf(old_));
    ByteVector newEncoded;
    ASSERT_EQ(EncodeByRank(new_, true, newEncoded), TransformResult::Done);
    newEncoded[8] ^= 1;  // the image's length in its header
    UseUpgrade(newEncoded);

    EXPECT_EQ(ExecuteApplyRun(run_), ResultCode::DamagedPackage);
    EXPECT_TRUE(Content("app.exe") == TextOf(old_));
    EXPECT_EQ(Entries(), (Names{"app.exe"}));
}

}  // namespace
