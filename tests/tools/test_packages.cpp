// Packages for tests; see test_packages.h.
#include "tests/tools/test_packages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/writing/stream_writer.h"

// Builds package data from version texts through the record writer. PatchedChain makes an entry,
// the Add functions append entries to a buffer, and UserFolderData wraps such a buffer in a
// folder's record and section. A writer's refusal is recorded as a test failure that does not stop
// the helper.
PatchedFileFields PatchedChain(std::string_view name, std::initializer_list<std::string_view> versions,
                               uint32_t newTime, uint8_t entryFlags)
{
    PatchedFileFields entry;
    entry.Name = std::string(name);
    entry.NewTime = newTime;
    entry.EntryFlags = entryFlags;
    const std::vector<std::string_view> chain(versions);
    // At least one version is required, since back() on an empty chain is undefined.
    const ByteVector newest = Bytes(chain.back());
    entry.NewCrc = Crc32Of(newest);
    entry.NewSize = static_cast<int32_t>(newest.size());
    // Versions A, B and C give the variants A to B and B to C, while the size and CRC above
    // describe C. A single version gives no variants.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        VariantData variant;
        EXPECT_TRUE(EncodePrefixSuffix(Bytes(chain[i]), Bytes(chain[i + 1]), DecoderParams{}, variant));
        entry.Variants.push_back(variant);
    }
    return entry;
}

ByteVector UserFolderData(std::string_view backupFolderName, const ByteVector& entries)
{
    ByteVector data;
    // The order is the format: folder record, section start, entries, end of section. The entries
    // go in unchanged, so they must already be complete records.
    EXPECT_TRUE(WriteFolderRecord(data, FolderRecord{}));
    EXPECT_TRUE(WriteSectionStart(data, backupFolderName));
    PutBytes(data, entries);
    WriteEndOfSection(data);
    return data;
}

void AddPatched(ByteVector& out, const PatchedFileFields& entry)
{
    EXPECT_TRUE(WritePatchedFile(out, entry)) << entry.Name;
}

void AddAdded(ByteVector& out, std::string_view name, std::string_view content, uint32_t time)
{
    EXPECT_TRUE(WriteAddedFile(out, name, Bytes(content), time)) << name;
}

void AddRemoved(ByteVector& out, std::string_view name)
{
    EXPECT_TRUE(WriteRemovedFile(out, name)) << name;
}
