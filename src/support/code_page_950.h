// Big5 (code page 950) and UTF-16 by the tables the builder converts names
// with (read out of the build machine's iconv, tools/make_cp950_tables.py),
// so that the applier's texts and names come out the same whatever code
// page the system has installed. On the NT family the applier keeps every
// text as Big5, including what the system hands it as UTF-16 (folders,
// the command line): a unit that Big5 lacks is written as four bytes of
// lead bytes that Big5 leaves unused (an escape), so that every walk over
// double-byte text steps over it and the file layer gets the unit back.
// Platform-neutral.
#pragma once

#include <string>
#include <string_view>

// Whether Utf16FromBig5 reads escapes: the system's text may hold them, a
// package's text never does.
enum class Escapes { Refused, Read };

// Big5 to UTF-16. False when some byte or pair is no character (or an
// escape where they are refused); each such became U+FFFD.
[[nodiscard]] bool Utf16FromBig5(std::string_view big5, std::u16string& units, Escapes escapes);
// UTF-16 to Big5, a unit that Big5 lacks as an escape: always whole, and
// Utf16FromBig5 with Escapes::Read gives the units back.
std::string Big5FromUtf16(std::u16string_view units);
