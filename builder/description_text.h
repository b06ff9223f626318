// The upgrade's description (text block 2): a UTF-8 file turned into Big5
// with every line break as a zero byte, which the applier shows as one.
#pragma once

#include <string>
#include <string_view>

inline constexpr size_t MaxDescriptionBytes = 1002;

// From the file's text: a leading byte-order mark and the line breaks at
// the end are dropped; CR LF, CR and LF each become one zero byte. False,
// with error, when the text is not UTF-8, has a character with no Big5 form,
// or is longer than 1002 bytes in Big5.
[[nodiscard]] bool DescriptionOf(std::string_view utf8, std::string& big5, std::string& error);
