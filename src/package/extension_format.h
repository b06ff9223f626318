// The package's extension area: the vendor's name, its link, the window's
// title and the whole description, which the original format has no room
// for. Readers of the original format never look at it: it lies behind the
// last folder section, which they never read past, and it is announced by a
// header flag bit and a part of the opaque block that they do not read.
// Packages for them (--payload deflate) carry no extension.
//
// Header flag bit 2 (ExtensionFlag) set: the payload ends with the area, and
// the opaque block holds (little-endian)
//   0  4  the area's offset in the payload (at or behind the folder records)
//   4  4  its length; offset + length is the payload's length
//
// Area: fields one after another, each a tag byte, a length n (4 bytes,
// little-endian) and n bytes; each known tag at most once, a tag this
// reader does not know is skipped (a later field):
//   1  publisher      Big5, one line (no control byte), 1-64 bytes
//   2  publisher link 1-255 bytes of a plain web address (IsPlainWebAddress)
//   3  title          Big5, one line, 1-128 bytes
//   4  description    Big5, a zero byte is a line break, 1-49152 bytes: the
//                     whole text, whose first part text block 2 holds
// The publisher and its link come together or not at all.
#pragma once

#include <cstdint>

#include "package/container_format.h"

namespace Extension {

inline constexpr uint8_t Flag = 0x04;  // header flag bit 2
inline constexpr int32_t OffsetField = 0;  // in the opaque block
inline constexpr int32_t LengthField = 4;
static_assert(LengthField + 4 <= Container::OpaqueSize);

inline constexpr int32_t FieldHeadSize = 5;  // tag and length

enum class Tag : uint8_t { Publisher = 1, PublisherLink = 2, Title = 3, Description = 4 };

inline constexpr int32_t MaxPublisher = 64;
inline constexpr int32_t MaxPublisherLink = 255;
inline constexpr int32_t MaxTitle = 128;
inline constexpr int32_t MaxDescription = 48 * 1024;
// No sound area is larger: every field at its longest, with room for a few
// later ones.
inline constexpr int32_t MaxAreaSize = 64 * 1024;
static_assert(4 * FieldHeadSize + MaxPublisher + MaxPublisherLink + MaxTitle + MaxDescription < MaxAreaSize);

}  // namespace Extension
