// The extension area of a package (package/extension_format.h) as a value:
// read and checked by the loader, written by the builder, with the rules of
// its texts and of the publisher's link. Platform-neutral.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/container_format.h"

// Empty fields are absent. Texts are Big5; the description's line breaks
// are zero bytes in the area, 0x01 once the loader has read it (as text
// block 2's).
struct PackageExtension {
    std::string Publisher;
    std::string PublisherLink;
    std::string Title;
    std::string Description;

    bool Empty() const { return Publisher.empty() && PublisherLink.empty() && Title.empty() && Description.empty(); }
};

// A link the applier may hand to the browser's open command: "http://" or
// "https://", a host of letters, digits, "-" and "." with an optional
// ":port", then only letters, digits and - . _ ~ / ? # = + @ : (no blank,
// quote, control byte, non-ASCII byte, % & ! ( ) ; , < > ^ | \ or anything
// else that a command line or cmd.exe would read as more than a character),
// at most 255 bytes.
[[nodiscard]] bool IsPlainWebAddress(std::string_view address);
// A character that a plain web address may hold after its scheme: a letter,
// a digit or one of - . _ ~ / ? # = + @ :
[[nodiscard]] bool IsWebAddressCharacter(char c);
// Well-formed Big5: every byte from 0x81 to 0xFE leads a character whose
// trail is 0x40-0x7E or 0xA1-0xFE, and no byte stands alone at 0x80 or
// above. A line has no byte below 0x20 and no 0x7F either.
[[nodiscard]] bool IsBig5Text(std::string_view text);
[[nodiscard]] bool IsBig5Line(std::string_view text);

// Reads and checks an area; false when it is damaged: a field that runs past
// the area, a known field twice, empty or too long, a text that is not
// well-formed, a link that is not plain, a publisher without its link or
// the other way round.
[[nodiscard]] bool ParseExtensionArea(std::span<const uint8_t> area, PackageExtension& extension);
// Appends the area of the fields that are not empty; the caller checks them
// first (ParseExtensionArea accepts what this writes of sound fields).
void AppendExtensionArea(const PackageExtension& extension, std::vector<uint8_t>& out);

// Whether the header announces an area, and where it lies in the payload.
[[nodiscard]] bool HasExtension(const PackageHeader& header);
[[nodiscard]] uint32_t ExtensionOffset(const PackageHeader& header);
[[nodiscard]] uint32_t ExtensionLength(const PackageHeader& header);
// Announces an area of length bytes at offset in a header's flags and
// opaque block.
void AnnounceExtension(uint8_t& flags, std::span<uint8_t, Container::OpaqueSize> opaque, uint32_t offset,
                       uint32_t length);
