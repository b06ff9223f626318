// The conversions between Big5 and UTF-16, over the dense decoding table
// that tools/make_cp950_tables.py writes; the encoding direction is that
// table turned round once, on first use.
#include "support/code_page_950.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "cp950_tables.h"
#include "support/big5.h"

namespace {

constexpr size_t TrailCount = 157;  // 0x40-0x7E and 0xA1-0xFE
constexpr char16_t NoCharacter = 0xFFFD;
// An escape: a lead byte 0x81-0x90 with the unit's top four bits, a trail
// byte 0xA1-0xE0 with the next six, then 0xFA with the last six.
constexpr unsigned char EscapeFirstLead = 0x81;
constexpr unsigned char EscapeSecondLead = 0xFA;
constexpr unsigned char EscapeTrail = 0xA1;

// The place of a trail byte in a lead byte's row, or TrailCount.
size_t TrailPlace(unsigned char trail)
{
    if (!IsBig5TrailByte(trail)) return TrailCount;
    return trail <= 0x7E ? trail - 0x40u : trail - 0xA1u + 0x3Fu;
}

char16_t PairUnit(unsigned char lead, unsigned char trail)
{
    const size_t place = TrailPlace(trail);
    if (lead < Cp950::FirstLead || lead > Cp950::LastLead || place == TrailCount) return 0;
    return Cp950::PairUnits[(lead - Cp950::FirstLead) * TrailCount + place];
}

bool IsEscapeTrail(unsigned char byte)
{
    return byte >= EscapeTrail && byte < EscapeTrail + 0x40;
}

// The unit of the escape at text[at], or 0 when none starts there (only
// units above 0x80 are ever escaped).
char16_t EscapedUnit(std::string_view text, size_t at)
{
    if (at + 4 > text.size()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (byte(0) < EscapeFirstLead || byte(0) >= EscapeFirstLead + 16 || !IsEscapeTrail(byte(1)) ||
        byte(2) != EscapeSecondLead || !IsEscapeTrail(byte(3))) {
        return 0;
    }
    return static_cast<char16_t>((byte(0) - EscapeFirstLead) << 12 | (byte(1) - EscapeTrail) << 6 |
                                 (byte(3) - EscapeTrail));
}

// Each unit a pair decodes to, with its code (unit << 16 | code), sorted;
// of two codes with one unit, the one iconv's encoder writes.
const std::vector<uint32_t>& EncodingTable()
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> pairs;
        pairs.reserve(std::size(Cp950::PairUnits));
        for (size_t i = 0; i < std::size(Cp950::PairUnits); ++i) {
            const char16_t unit = Cp950::PairUnits[i];
            const size_t place = i % TrailCount;
            const auto code = static_cast<uint16_t>((Cp950::FirstLead + i / TrailCount) << 8 |
                                                    (place < 0x3F ? 0x40 + place : 0xA1 + place - 0x3F));
            if (unit == 0 || std::binary_search(std::begin(Cp950::NotEncodedCodes),
                                                std::end(Cp950::NotEncodedCodes), code)) {
                continue;
            }
            pairs.push_back(static_cast<uint32_t>(unit) << 16 | code);
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return table;
}

}  // namespace

bool Utf16FromBig5(std::string_view big5, std::u16string& units, Escapes escapes)
{
    units.clear();
    units.reserve(big5.size());
    bool whole = true;
    for (size_t at = 0; at < big5.size();) {
        const auto lead = static_cast<unsigned char>(big5[at]);
        if (lead <= 0x80) {
            units += static_cast<char16_t>(lead);
            ++at;
            continue;
        }
        const char16_t escaped = escapes == Escapes::Read ? EscapedUnit(big5, at) : 0;
        if (escaped != 0) {
            units += escaped;
            at += 4;
            continue;
        }
        // As every walk steps: a lead byte takes the byte after it.
        const bool pair = lead != 0xFF && at + 1 < big5.size();
        const char16_t unit = pair ? PairUnit(lead, static_cast<unsigned char>(big5[at + 1])) : 0;
        whole = whole && unit != 0;
        units += unit != 0 ? unit : NoCharacter;
        at += pair ? 2 : 1;
    }
    return whole;
}

std::string Big5FromUtf16(std::u16string_view units)
{
    const std::vector<uint32_t>& table = EncodingTable();
    std::string big5;
    big5.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        if (unit <= 0x80) {
            big5 += static_cast<char>(unit);
            continue;
        }
        const auto found = std::lower_bound(table.begin(), table.end(), static_cast<uint32_t>(unit) << 16);
        if (found != table.end() && *found >> 16 == unit) {
            big5 += static_cast<char>((*found >> 8) & 0xFF);
            big5 += static_cast<char>(*found & 0xFF);
            continue;
        }
        big5 += static_cast<char>(EscapeFirstLead + (unit >> 12));
        big5 += static_cast<char>(EscapeTrail + ((unit >> 6) & 0x3F));
        big5 += static_cast<char>(EscapeSecondLead);
        big5 += static_cast<char>(EscapeTrail + (unit & 0x3F));
    }
    return big5;
}
