// Walking DER by hand, where no library hands over what we need: the
// digest inside a signature's signed content, and the names in a
// certificate's subject.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Identifier octets of the universal types we look for.
namespace DerTag {
inline constexpr uint8_t OctetString = 0x04;
inline constexpr uint8_t ObjectIdentifier = 0x06;
inline constexpr uint8_t Sequence = 0x30;
inline constexpr uint8_t Set = 0x31;
}  // namespace DerTag

struct DerElement {
    uint8_t Tag = 0;                    // the identifier octet
    std::span<const uint8_t> Content;
    std::span<const uint8_t> Whole;     // identifier, length and content
};

// Reads the element at the start of bytes and moves bytes past it. Only
// one-octet identifiers and definite lengths, as DER has them.
[[nodiscard]] bool NextDerElement(std::span<const uint8_t>& bytes, DerElement& element);

// An object identifier's content in dotted decimal, as OpenSSL writes it
// (OBJ_obj2txt with numbers only); empty when it is malformed.
std::string ObjectIdentifierText(std::span<const uint8_t> content);
