// Walking DER by hand: one element at a time, and object identifiers.
#include "builder/signing/der_reading.h"

namespace {

constexpr uint8_t HighTagNumber = 0x1F;
constexpr uint8_t LongLength = 0x80;
constexpr size_t MaxLengthOctets = 4;

}  // namespace

bool NextDerElement(std::span<const uint8_t>& bytes, DerElement& element)
{
    if (bytes.size() < 2 || (bytes[0] & HighTagNumber) == HighTagNumber) return false;
    size_t length = bytes[1];
    size_t header = 2;
    if ((length & LongLength) != 0) {
        const size_t octets = length & ~size_t{LongLength};
        // 0x80 alone is BER's indefinite length.
        if (octets == 0 || octets > MaxLengthOctets || bytes.size() < 2 + octets) return false;
        length = 0;
        for (size_t i = 0; i < octets; ++i) length = (length << 8) | bytes[2 + i];
        header += octets;
    }
    if (length > bytes.size() - header) return false;
    element.Tag = bytes[0];
    element.Content = bytes.subspan(header, length);
    element.Whole = bytes.first(header + length);
    bytes = bytes.subspan(header + length);
    return true;
}

std::string ObjectIdentifierText(std::span<const uint8_t> content)
{
    std::string text;
    uint64_t value = 0;
    bool first = true;
    for (size_t i = 0; i < content.size(); ++i) {
        // Seven bits an octet; a number never starts with an empty octet.
        if (value == 0 && content[i] == 0x80) return {};
        if (value >> 57 != 0) return {};
        value = (value << 7) | (content[i] & 0x7F);
        if ((content[i] & 0x80) != 0) {
            if (i + 1 == content.size()) return {};
            continue;
        }
        if (first) {
            // The first number holds the first two arcs.
            const uint64_t top = value < 80 ? value / 40 : 2;
            text = std::to_string(top) + "." + std::to_string(value - top * 40);
            first = false;
        } else {
            text += "." + std::to_string(value);
        }
        value = 0;
    }
    return text;
}
