// The reference transform and its inverse; see reference_transform.h.
#include "pe/reference_transform.h"

#include <algorithm>

#include "pe/pe_layout.h"

namespace {

using namespace PeLayout;

// Replaces the bytes of each reference field in a PE image with a label, an index into a table of
// targets, and turns such an image back. The encoded form is a header, the table as varint
// differences, and the image at its own size with labels in its fields. Encoding finds the fields,
// builds the table and sends all of it through a sink. Decoding must read the table first, because
// the search for handler table fields follows targets through their labels, and then repeats the
// field search on the labelled image. Both directions write the image through SendImage.
constexpr uint8_t Magic[4] = {'Q', 'R', 'V', 'X'};
// Nine bytes of seven bits carry 63 bits, and a tenth carries the last one.
constexpr int MaxVarintBytes = 10;

// Low seven bits go first, and a set high bit says that more follow: 300 becomes 0xAC 0x02.
void AppendVarint(std::vector<uint8_t>& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

bool ReadVarint(std::span<const uint8_t> bytes, size_t& at, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < MaxVarintBytes; ++i) {
        if (at >= bytes.size()) return false;
        const uint8_t b = bytes[at++];
        // The tenth byte is shifted by 63, so only its lowest bit fits. This also refuses a
        // continuation bit there.
        if (i == MaxVarintBytes - 1 && b > 1) return false;  // more than 64 bits
        value |= uint64_t(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// Reads delta as two's complement and folds the sign into the lowest bit, so that small steps
// either way stay short: -1 becomes 1, 1 becomes 2 and -3 becomes 5.
uint64_t ZigZag(uint64_t delta)
{
    return (delta << 1) ^ (0 - (delta >> 63));
}

// The lowest bit selects whether to flip the rest: 5 gives 2 with every bit flipped, which is -3.
uint64_t UnZigZag(uint64_t coded)
{
    return (coded >> 1) ^ (0 - (coded & 1));
}

// Byte 4 is the version, 5 the machine, 6 the sets and 7 zero; the two sizes follow at 8 and 12.
// ReadHeader checks these same places, so both must change together.
void AppendHeader(std::vector<uint8_t>& out, const PeImage& image, uint8_t sets, size_t imageSize, size_t labelCount)
{
    out.assign(Magic, Magic + 4);
    out.push_back(TransformVersionOf(sets));
    out.push_back(image.Mode == CodeMode::X64 ? 1 : 0);
    out.push_back(sets);
    out.push_back(0);
    out.resize(TransformHeaderSize);
    StoreLe32(out.data() + 8, static_cast<uint32_t>(imageSize));
    StoreLe32(out.data() + 12, static_cast<uint32_t>(labelCount));
}

void AppendTable(std::vector<uint8_t>& out, std::span<const uint64_t> table)
{
    uint64_t previous = 0;
    for (const uint64_t target : table) {
        // The subtraction may wrap, so the table need not ascend: 0x0FFD after 0x1000 is -3, coded
        // as the single byte 5.
        AppendVarint(out, ZigZag(target - previous));
        previous = target;
    }
}

// The header, and an image that reads as the machine it names.
bool ReadHeader(std::span<const uint8_t> encoded, uint32_t& imageSize, uint32_t& labelCount, uint8_t& sets)
{
    // Also ensures that the header is present, which the loads and the size subtraction below rely
    // on.
    if (!LooksTransformed(encoded)) return false;
    imageSize = LoadLe32(encoded.data() + 8);
    labelCount = LoadLe32(encoded.data() + 12);
    sets = encoded[6];
    constexpr uint8_t Known = TransformWithExceptions | TransformWithHandlerTables;
    // The image size is just bounded here, as the table's length is not known yet;
    // DecodeTransformed compares it exactly once the table is read.
    return encoded[5] <= 1 && (sets & ~Known) == 0 && encoded[4] == TransformVersionOf(sets) && encoded[7] == 0 &&
           labelCount <= MaxLabels && imageSize <= encoded.size() - TransformHeaderSize;
}

}  // namespace

uint32_t LabelCountOf(std::span<const uint8_t> encoded)
{
    return LooksTransformed(encoded) ? LoadLe32(encoded.data() + 12) : 0;
}

// Accepts any version from 1 up to TransformVersion. ReadHeader is stricter and wants the one that
// belongs to the sets.
bool LooksTransformed(std::span<const uint8_t> bytes)
{
    return bytes.size() >= TransformHeaderSize && std::equal(Magic, Magic + 4, bytes.begin()) && bytes[4] >= 1 &&
           bytes[4] <= TransformVersion;
}

namespace {

// Appends each piece to out.
PieceSink AppendTo(std::vector<uint8_t>& out)
{
    // Emptied when the sink is made, not at the first piece, so out must not hold the bytes being
    // coded. The sink keeps a reference, so out must outlive it.
    out.clear();
    return [&out](std::span<const uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    };
}

// Sends the image's bytes through the sink in pieces, each field's bytes
// (fieldBytes(i, bytes) gives FieldSize of them) put in place of the
// image's. The fields are in file order and lie in the image.
template <typename FieldBytes>
bool SendImage(std::span<const uint8_t> image, std::span<const ReferenceField> fields, FieldBytes fieldBytes,
               const PieceSink& sink)
{
    std::vector<uint8_t> piece;
    size_t first = 0;  // the first field that ends in this piece or later
    for (size_t start = 0; start < image.size(); start += TransformPieceSize) {
        const size_t end = std::min(image.size(), start + TransformPieceSize);
        piece.assign(image.begin() + static_cast<ptrdiff_t>(start), image.begin() + static_cast<ptrdiff_t>(end));
        // A field across a boundary is visited for both pieces. If it starts two bytes before the
        // boundary and has four, bytes 0 and 1 go in the first piece, 2 and 3 in the next.
        for (size_t i = first; i < fields.size() && fields[i].Offset < end; ++i) {
            uint8_t bytes[8] = {};
            fieldBytes(i, bytes);
            for (size_t k = 0; k < FieldSize(fields[i].Kind); ++k) {
                const size_t at = fields[i].Offset + k;
                if (at >= start && at < end) piece[at - start] = bytes[k];
            }
        }
        while (first < fields.size() && fields[first].Offset + FieldSize(fields[first].Kind) <= end) ++first;
        // A refusal stops the work at once, but pieces sent before it stay delivered.
        if (!sink(piece)) return false;
    }
    return true;
}

bool FieldsInImage(std::span<const ReferenceField> fields, size_t imageSize)
{
    // With fields in file order and none overlapping, the last one reaches furthest, so checking
    // it covers them all.
    return fields.empty() || uint64_t(fields.back().Offset) + FieldSize(fields.back().Kind) <= imageSize;
}

TransformResult SendEncoded(std::span<const uint8_t> file, const PeImage& image, uint8_t sets,
                            std::span<const ReferenceField> fields, std::span<const uint32_t> labels,
                            std::span<const uint64_t> table, const PieceSink& sink)
{
    // Everything is checked before the sink gets a byte. The file size must fit the header's
    // 32-bit field, and each label must name a table entry.
    if (labels.size() != fields.size() || table.size() > MaxLabels || file.size() > UINT32_MAX ||
        !FieldsInImage(fields, file.size()) ||
        std::any_of(labels.begin(), labels.end(), [&](uint32_t label) { return label >= table.size(); }))
        return TransformResult::NotTransformable;
    std::vector<uint8_t> front;
    AppendHeader(front, image, sets, file.size(), table.size());
    AppendTable(front, table);
    if (!sink(front)) return TransformResult::Refused;
    // Stores four bytes even for an Abs64 field, whose upper four stay zero from SendImage's
    // buffer.
    const auto labelBytes = [&](size_t i, uint8_t* bytes) { StoreLe32(bytes, labels[i]); };
    return SendImage(file, fields, labelBytes, sink) ? TransformResult::Done : TransformResult::Refused;
}

}  // namespace

// The fields must be those that FindReferenceFields gives for this file and these sets, since the
// decoder searches for them again and no list of them is stored.
TransformResult EncodeWithLabels(std::span<const uint8_t> file, const PeImage& image, uint8_t sets,
                                 std::span<const ReferenceField> fields, std::span<const uint32_t> labels,
                                 std::span<const uint64_t> table, std::vector<uint8_t>& encoded)
{
    return SendEncoded(file, image, sets, fields, labels, table, AppendTo(encoded));
}

// A field's label is the rank of its target among the distinct targets. Targets 0x3000, 0x1000,
// 0x3000 give the table 0x1000, 0x3000 and the labels 1, 0, 1.
TransformResult EncodeByRank(std::span<const uint8_t> file, uint8_t sets, const PieceSink& sink)
{
    PeImage image;
    std::vector<ReferenceField> fields;
    if (ReadPeImage(file, image) != PeVerdict::Transformable || !FindReferenceFields(file, image, sets, fields))
        return TransformResult::NotTransformable;
    std::vector<uint64_t> table;
    table.reserve(fields.size());
    for (const ReferenceField& f : fields) table.push_back(TargetOf(file, image, f));
    std::sort(table.begin(), table.end());
    table.erase(std::unique(table.begin(), table.end()), table.end());
    std::vector<uint32_t> labels;
    labels.reserve(fields.size());
    for (const ReferenceField& f : fields)
        labels.push_back(static_cast<uint32_t>(std::lower_bound(table.begin(), table.end(), TargetOf(file, image, f)) -
                                               table.begin()));
    return SendEncoded(file, image, sets, fields, labels, table, sink);
}

TransformResult EncodeByRank(std::span<const uint8_t> file, uint8_t sets, std::vector<uint8_t>& encoded)
{
    return EncodeByRank(file, sets, AppendTo(encoded));
}

TransformResult DecodeTransformed(std::span<const uint8_t> encoded, const PieceSink& sink)
{
    uint32_t imageSize = 0;
    uint32_t labelCount = 0;
    uint8_t sets = 0;
    if (!ReadHeader(encoded, imageSize, labelCount, sets)) return TransformResult::Damaged;
    std::vector<uint64_t> table;
    // Each label takes at least one byte, so the input's size bounds the reservation whatever
    // count the header claims.
    table.reserve(std::min<size_t>(labelCount, encoded.size()));
    size_t at = TransformHeaderSize;
    uint64_t target = 0;
    for (uint32_t i = 0; i < labelCount; ++i) {
        uint64_t coded = 0;
        if (!ReadVarint(encoded, at, coded)) return TransformResult::Damaged;
        // Wraps as the encoder's subtraction does, which restores targets that descend.
        target += UnZigZag(coded);
        table.push_back(target);
    }
    // What follows the table must be exactly the image, with no bytes left over.
    if (encoded.size() - at != imageSize) return TransformResult::Damaged;
    const std::span<const uint8_t> file = encoded.subspan(at);

    // What the encoder read is unchanged in the encoded image, and the
    // handlers' tables are found through the targets the labels name: the
    // same fields are found there.
    const FieldTarget labelled = [&](const ReferenceField& f, uint64_t& found) {
        const uint32_t label = LoadLe32(file.data() + f.Offset);
        if (label >= table.size()) return false;
        found = table[label];
        return true;
    };
    PeImage image;
    std::vector<ReferenceField> fields;
    if (ReadPeImage(file, image) != PeVerdict::Transformable ||
        (encoded[5] == 1) != (image.Mode == CodeMode::X64) || !FindReferenceFields(file, image, sets, fields, labelled) ||
        !FieldsInImage(fields, file.size()))
        return TransformResult::Damaged;
    // The search asks for targets through AddHandlerTableFields alone, so labels it did not ask
    // about are checked here, before any output and before targetBytes indexes the table.
    for (const ReferenceField& f : fields)
        if (LoadLe32(file.data() + f.Offset) >= table.size()) return TransformResult::Damaged;
    const auto targetBytes = [&](size_t i, uint8_t* bytes) {
        // Labels are read from the encoded input, which stays unchanged while pieces are
        // rewritten. A Rel32 field with NextRva 0x1005 and target 0x2000 gets 0xFFB back.
        StoreTarget(bytes, image, fields[i], table[LoadLe32(file.data() + fields[i].Offset)]);
    };
    return SendImage(file, fields, targetBytes, sink) ? TransformResult::Done : TransformResult::Refused;
}

TransformResult DecodeTransformed(std::span<const uint8_t> encoded, std::vector<uint8_t>& file)
{
    // Each Damaged result comes before the first piece is sent, so file is then left empty.
    return DecodeTransformed(encoded, AppendTo(file));
}
