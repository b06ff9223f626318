// The entry reader: one record of a folder section into the caller's entry, with
// the record's bulk data (delta streams, added content, registry body)
// skipped and its position noted for the action that needs it. The layout
// is in package/entry_format.h.
#include "package/entry_reader.h"

#include <array>

#include "package/container_format.h"
#include "package/entry_format.h"
#include "package/payload_reader.h"
#include "support/text.h"

namespace {

// The sign is kept so that a damaged length shows up as negative: bytes FF FF FF FF give -1, which
// the length checks below refuse.
int32_t Signed32(const uint8_t* bytes)
{
    return static_cast<int32_t>(Container::LoadLe32(bytes));
}

bool ReadWindowPair(PayloadReader& reader, ExcludedWindow& window)
{
    std::array<uint8_t, WindowPairSize> bytes;
    if (!ReadPayloadBytes(reader, bytes.data(), WindowPairSize)) return false;
    window.Start = Signed32(&bytes[0]);
    window.Length = Signed32(&bytes[4]);
    return true;
}

// Moves the payload position past bulk data of the given length. A negative
// length, or one that runs past the end of the payload, means the section is
// damaged: the next record would be read from the wrong place.
bool SkipBulk(PayloadReader& reader, int64_t length)
{
    const int32_t here = PayloadPosition(reader);
    const int32_t end = PayloadLength(reader);
    // Subtracting keeps the sum of position and length from overflowing, and the sign checks must
    // come first. With here 100 and end 150, a length of 50 passes and leaves the position at the
    // end, while 51 fails. Passing also means the narrowing below loses nothing.
    if (length < 0 || here < 0 || end < 0 || length > end - here) return false;
    const int32_t next = static_cast<int32_t>(here + length);
    return SeekPayload(reader, next);
}

bool ReadName(PayloadReader& reader, std::string& name)
{
    // A name that fails the check has already replaced the old one in the caller's string.
    return ReadPayloadString(reader, name) && IsSafeRelativeName(name);
}

bool ReadVariant(PayloadReader& reader, const std::string& entryName, SourceVariant& variant, bool hasWindows)
{
    if (!ReadPayloadString(reader, variant.SourceName)) return false;
    // An empty source name stands for the entry's own name. This has to precede the check below,
    // which refuses empty names, and it needs the entry's name to be read before its variants.
    if (variant.SourceName.empty()) variant.SourceName = entryName;
    if (!IsSafeRelativeName(variant.SourceName)) return false;

    std::array<uint8_t, VariantRecord::Size> record;
    if (!ReadPayloadBytes(reader, record.data(), VariantRecord::Size)) return false;
    variant.SourceCrc = Container::LoadLe32(&record[VariantRecord::SourceCrc]);
    variant.SourceSize = Signed32(&record[VariantRecord::SourceSize]);
    // Five lengths of up to 2^31 - 1 each can exceed 32 bits, so the sum is kept in 64.
    int64_t streamsLength = 0;
    for (int i = 0; i < StreamCount; ++i) {
        variant.StreamLength[i] = Signed32(&record[VariantRecord::StreamLengths + 4 * i]);
        // Each length is checked by itself because a negative one could hide in the sum: 100 and
        // -40 would pass as 60.
        if (variant.StreamLength[i] < 0) return false;
        streamsLength += variant.StreamLength[i];
    }
    variant.GroupSize = Container::LoadLe16(&record[VariantRecord::GroupSize]);
    variant.DecoderFlags = record[VariantRecord::DecoderFlags];
    variant.RunPieceSize = record[VariantRecord::RunPieceSize];

    // The caller's entry may still hold an earlier record's window, which would otherwise stay in
    // force when this entry has none.
    variant.Window = {};
    if (hasWindows && !ReadWindowPair(reader, variant.Window)) return false;
    // Noted before the skip. The streams lie back to back, so with lengths 10 and 20 for streams 0
    // and 1, stream 2 starts at StreamStart + 30.
    variant.StreamStart = PayloadPosition(reader);
    return SkipBulk(reader, streamsLength);
}

bool ReadPatchedFile(PayloadReader& reader, CurrentEntry& entry)
{
    std::array<uint8_t, PatchedFixed::Size> fixed;
    if (!ReadPayloadBytes(reader, fixed.data(), PatchedFixed::Size)) return false;
    entry.NewCrc = Container::LoadLe32(&fixed[PatchedFixed::NewCrc]);
    entry.NewSize = Signed32(&fixed[PatchedFixed::NewSize]);
    entry.NewTime = Container::LoadLe32(&fixed[PatchedFixed::NewTime]);
    entry.VariantCount = Container::LoadLe16(&fixed[PatchedFixed::VariantCount]);
    entry.EntryFlags = fixed[PatchedFixed::EntryFlags];
    entry.ExpectedTotal = entry.NewSize;
    // The entry has room for MaxVariants variants and no more.
    if (entry.VariantCount > MaxVariants) return false;

    const bool hasWindows = (entry.EntryFlags & HasWindowsFlag) != 0;
    entry.Window = {};
    if (hasWindows && !ReadWindowPair(reader, entry.Window)) return false;
    entry.Optional = (entry.EntryFlags & OptionalFlag) != 0;
    if (!ReadName(reader, entry.Name)) return false;

    // Slots from VariantCount on keep whatever they held before, so only the first VariantCount
    // may be used. A count of 0 is accepted.
    for (int i = 0; i < entry.VariantCount; ++i) {
        if (!ReadVariant(reader, entry.Name, entry.Variants[i], hasWindows)) return false;
    }
    return true;
}

bool ReadAddedFile(PayloadReader& reader, CurrentEntry& entry)
{
    if (!ReadName(reader, entry.Name)) return false;
    std::array<uint8_t, AddedFixed::Size> fixed;
    if (!ReadPayloadBytes(reader, fixed.data(), AddedFixed::Size)) return false;
    entry.AddedSize = Signed32(&fixed[AddedFixed::AddedSize]);
    entry.AddedTime = Container::LoadLe32(&fixed[AddedFixed::AddedTime]);
    entry.BodyStart = PayloadPosition(reader);
    return SkipBulk(reader, entry.AddedSize);
}

bool ReadRegistryBlock(PayloadReader& reader, CurrentEntry& entry)
{
    std::array<uint8_t, BlockLengthSize> length;
    if (!ReadPayloadBytes(reader, length.data(), BlockLengthSize)) return false;
    // Taken after the length field, so it points at the first byte of the body.
    entry.BodyStart = PayloadPosition(reader);
    entry.BodyLength = Signed32(length.data());
    return SkipBulk(reader, entry.BodyLength);
}

}  // namespace

// True leaves the payload position at the next record's kind byte, or just past the end marker.
// Only the fields belonging to the record's kind are set, so a registry block leaves the previous
// Name in place. After false, entry may be partly overwritten.
bool ReadEntryRecord(PayloadReader& reader, CurrentEntry& entry, uint8_t& kind)
{
    if (!ReadPayloadBytes(reader, &kind, 1)) return false;
    switch (static_cast<EntryKind>(kind)) {
    case EntryKind::EndOfSection:
        return true;
    case EntryKind::PatchedFile:
        return ReadPatchedFile(reader, entry);
    case EntryKind::AddedFile:
        return ReadAddedFile(reader, entry);
    case EntryKind::RemovedFile:
        return ReadName(reader, entry.Name);
    case EntryKind::RegistryBlock:
        return ReadRegistryBlock(reader, entry);
    }
    return false;  // kinds 4 and 6 to 255
}
