// Small string helpers for where fixed byte buffers meet strings, and the
// code page's rules for walking paths (a Big5 trail byte may be 0x5C).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/big5.h"  // CharacterLength, the step of every walk below

// Copies the bytes and one zero byte; the buffer must hold size + 1.
void CopyToBuffer(char* buffer, std::string_view text);
// The bytes before the first zero byte.
std::string TextFromBytes(const char* bytes);
// Bounded form: never reads past size bytes.
std::string TextFromBytes(const char* bytes, size_t size);
std::string DecimalText(int32_t value);
// Appends each byte as two upper-case hex digits.
void AppendHex(std::string& text, const uint8_t* bytes, size_t count);

// Appends a Unicode scalar value (not a surrogate, at most 0x10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t value);
// UTF-16 code units as UTF-8: a surrogate pair becomes its character, any
// other unit is written as it stands.
std::string Utf8FromUtf16(std::u16string_view units);

// True when the byte starts a double-byte character of the applier's text:
// Big5 on the NT family and natively, the ANSI code page on 95/98/Me.
// The applier's walks over paths pass it to CharacterLength.
bool IsLeadByte(unsigned char byte);
// Offset of the last "\" or "/" that is a separator (not a trail byte), or npos.
size_t LastSeparator(std::string_view path);
