// Big5 (code page 950), the code page of the package's names and texts: its
// lead bytes, and the step that every walk over double-byte text takes, so
// that a trail byte (which may be "\" or a letter) is never read as a
// character of its own. Platform-neutral.
#pragma once

#include <cstddef>
#include <string_view>

// A byte that starts a double-byte character; the byte after it is its trail.
constexpr bool IsBig5LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
// A byte that may follow a lead byte as its trail.
constexpr bool IsBig5TrailByte(unsigned char byte)
{
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
}

// Which bytes lead a double-byte character: IsBig5LeadByte for the package's
// text, IsLeadByte (support/text.h) for the system's ANSI code page.
using LeadByteTest = bool (*)(unsigned char);

// The bytes of the character at text[at] (at < text.size()): 2 for a lead
// byte with a byte after it, otherwise 1, so a lead byte at the end stands
// alone.
constexpr size_t CharacterLength(std::string_view text, size_t at, LeadByteTest isLead)
{
    return isLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}
