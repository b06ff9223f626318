// The upgrade's description (text block 2): a UTF-8 file turned into Big5
// with every line break as a zero byte, which the applier shows as one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "package/container_format.h"

// The applier keeps the description in a buffer of this size.
inline constexpr size_t MaxDescriptionBytes = Container::MaxTextBlock2;

// From the file's text: a leading byte-order mark and the line breaks at
// the end are dropped; CR LF, CR and LF each become one zero byte. False,
// with error, when the text is not UTF-8, has a character with no Big5 form,
// or is longer than MaxDescriptionBytes in Big5.
[[nodiscard]] bool DescriptionOf(std::string_view utf8, std::string& big5, std::string& error);
