// The reference transform and its inverse; see reference_transform.h.
#include "pe/reference_transform.h"

#include <algorithm>

#include "pe/pe_layout.h"

namespace {

using namespace PeLayout;

constexpr uint8_t Magic[4] = {'Q', 'R', 'V', 'X'};
constexpr int MaxVarintBytes = 10;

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
        if (i == MaxVarintBytes - 1 && b > 1) return false;  // more than 64 bits
        value |= uint64_t(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

uint64_t ZigZag(uint64_t delta)
{
    return (delta << 1) ^ (0 - (delta >> 63));
}

uint64_t UnZigZag(uint64_t coded)
{
    return (coded >> 1) ^ (0 - (coded & 1));
}

void AppendHeader(std::vector<uint8_t>& out, const PeImage& image, bool withExceptions, size_t imageSize,
                  size_t labelCount)
{
    out.assign(Magic, Magic + 4);
    out.push_back(TransformVersion);
    out.push_back(image.Mode == CodeMode::X64 ? 1 : 0);
    out.push_back(withExceptions ? TransformWithExceptions : 0);
    out.push_back(0);
    out.resize(TransformHeaderSize);
    StoreLe32(out.data() + 8, static_cast<uint32_t>(imageSize));
    StoreLe32(out.data() + 12, static_cast<uint32_t>(labelCount));
}

void AppendTable(std::vector<uint8_t>& out, std::span<const uint64_t> table)
{
    uint64_t previous = 0;
    for (const uint64_t target : table) {
        AppendVarint(out, ZigZag(target - previous));
        previous = target;
    }
}

// The header, and an image that reads as the machine it names.
bool ReadHeader(std::span<const uint8_t> encoded, uint32_t& imageSize, uint32_t& labelCount, bool& withExceptions)
{
    if (!LooksTransformed(encoded)) return false;
    imageSize = LoadLe32(encoded.data() + 8);
    labelCount = LoadLe32(encoded.data() + 12);
    withExceptions = (encoded[6] & TransformWithExceptions) != 0;
    return encoded[5] <= 1 && (encoded[6] & ~TransformWithExceptions) == 0 && encoded[7] == 0 &&
           labelCount <= MaxLabels && imageSize <= encoded.size() - TransformHeaderSize;
}

}  // namespace

uint32_t LabelCountOf(std::span<const uint8_t> encoded)
{
    return LooksTransformed(encoded) ? LoadLe32(encoded.data() + 12) : 0;
}

bool LooksTransformed(std::span<const uint8_t> bytes)
{
    return bytes.size() >= TransformHeaderSize && std::equal(Magic, Magic + 4, bytes.begin()) &&
           bytes[4] == TransformVersion;
}

TransformResult EncodeWithLabels(std::span<const uint8_t> file, const PeImage& image, bool withExceptions,
                                 std::span<const ReferenceField> fields, std::span<const uint32_t> labels,
                                 std::span<const uint64_t> table, std::vector<uint8_t>& encoded)
{
    if (labels.size() != fields.size() || table.size() > MaxLabels || file.size() > UINT32_MAX)
        return TransformResult::NotTransformable;
    AppendHeader(encoded, image, withExceptions, file.size(), table.size());
    AppendTable(encoded, table);
    const size_t imageStart = encoded.size();
    encoded.insert(encoded.end(), file.begin(), file.end());
    for (size_t i = 0; i < fields.size(); ++i) {
        if (labels[i] >= table.size()) return TransformResult::NotTransformable;
        uint8_t* p = encoded.data() + imageStart + fields[i].Offset;
        StoreLe32(p, labels[i]);
        if (fields[i].Kind == ReferenceKind::Abs64) StoreLe32(p + 4, 0);
    }
    return TransformResult::Done;
}

TransformResult EncodeByRank(std::span<const uint8_t> file, bool withExceptions, std::vector<uint8_t>& encoded)
{
    PeImage image;
    std::vector<ReferenceField> fields;
    if (ReadPeImage(file, image) != PeVerdict::Transformable || !FindReferenceFields(file, image, withExceptions, fields))
        return TransformResult::NotTransformable;
    std::vector<uint64_t> targets;
    targets.reserve(fields.size());
    for (const ReferenceField& f : fields) targets.push_back(TargetOf(file, image, f));
    std::vector<uint64_t> table = targets;
    std::sort(table.begin(), table.end());
    table.erase(std::unique(table.begin(), table.end()), table.end());
    std::vector<uint32_t> labels;
    labels.reserve(fields.size());
    for (const uint64_t target : targets)
        labels.push_back(static_cast<uint32_t>(std::lower_bound(table.begin(), table.end(), target) - table.begin()));
    return EncodeWithLabels(file, image, withExceptions, fields, labels, table, encoded);
}

TransformResult DecodeTransformed(std::span<const uint8_t> encoded, std::vector<uint8_t>& file)
{
    uint32_t imageSize = 0;
    uint32_t labelCount = 0;
    bool withExceptions = false;
    if (!ReadHeader(encoded, imageSize, labelCount, withExceptions)) return TransformResult::Damaged;
    std::vector<uint64_t> table;
    table.reserve(std::min<size_t>(labelCount, encoded.size()));
    size_t at = TransformHeaderSize;
    uint64_t target = 0;
    for (uint32_t i = 0; i < labelCount; ++i) {
        uint64_t coded = 0;
        if (!ReadVarint(encoded, at, coded)) return TransformResult::Damaged;
        target += UnZigZag(coded);
        table.push_back(target);
    }
    if (encoded.size() - at != imageSize) return TransformResult::Damaged;
    file.assign(encoded.begin() + static_cast<ptrdiff_t>(at), encoded.end());

    // What the encoder read is unchanged in the encoded image: the same
    // fields are found there.
    PeImage image;
    std::vector<ReferenceField> fields;
    if (ReadPeImage(file, image) != PeVerdict::Transformable ||
        (encoded[5] == 1) != (image.Mode == CodeMode::X64) || !FindReferenceFields(file, image, withExceptions, fields))
        return TransformResult::Damaged;
    for (const ReferenceField& f : fields) {
        const uint32_t label = LoadLe32(file.data() + f.Offset);
        if (label >= table.size()) return TransformResult::Damaged;
        StoreTarget(file, image, f, table[label]);
    }
    return TransformResult::Done;
}
