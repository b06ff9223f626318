// Names and texts as the applier sees them: UTF-8 from the build machine
// becomes Big5 (code page 950), relative paths take backslashes, and names
// are compared without regard to case, as Windows compares them.
#pragma once

#include <string>
#include <string_view>

#include "support/text.h"  // AppendUtf8

// False when the input is not valid UTF-8 or a character has no Big5 form.
[[nodiscard]] bool Utf8ToBig5(std::string_view utf8, std::string& big5);
// The byte offset of the first character of valid UTF-8 text that has no
// Big5 form, and that character; npos when every one has one.
[[nodiscard]] size_t FirstWithoutBig5(std::string_view utf8, char32_t& character);
// False when the bytes are not valid Big5.
[[nodiscard]] bool Big5ToUtf8(std::string_view big5, std::string& utf8);
[[nodiscard]] bool IsValidUtf8(std::string_view text);
// False when the input is not valid UTF-8.
[[nodiscard]] bool Utf8ToUtf16Le(std::string_view utf8, std::string& utf16);

// A key under which two names are equal when Windows takes them for the same
// file: letters folded to upper case (ASCII, full-width Latin, Greek and
// Cyrillic, the letters that Big5 can hold). Input and output are UTF-8.
std::string FoldCase(std::string_view utf8);

// The package name of a relative path ("dir/file.txt", UTF-8): Big5 with
// backslashes, at most 255 bytes, and a name the applier accepts. On failure
// error says why (without the path, which the caller adds).
[[nodiscard]] bool PackageNameOf(std::string_view relativeUtf8, std::string& big5, std::string& error);

// A text for the package's short strings (registry keys, value names, the
// backup folder name): Big5, at most 255 bytes.
[[nodiscard]] bool ShortTextOf(std::string_view utf8, std::string& big5, std::string& error);
