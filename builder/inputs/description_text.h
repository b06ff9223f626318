// The upgrade's description: a UTF-8 file turned into Big5 with every line
// break as a zero byte, which the applier shows as one. Text block 2 holds
// as much of it as fits; a longer one goes whole into the extension area.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "package/container_format.h"
#include "package/extension_format.h"

// Text block 2's limit, which the original format's appliers hold it in.
inline constexpr size_t MaxDescriptionBytes = Container::MaxTextBlock2;
// The whole description's, in the extension area.
inline constexpr size_t MaxLongDescriptionBytes = Extension::MaxDescription;

// From the file's text: a leading byte-order mark and the line breaks at
// the end are dropped; CR LF, CR and LF each become one zero byte. False,
// with error, when the text is not UTF-8, has a character with no Big5 form,
// or is longer than limit in Big5.
[[nodiscard]] bool DescriptionOf(std::string_view utf8, std::string& big5, std::string& error,
                                 size_t limit = MaxDescriptionBytes);
// The first part of a Big5 description that text block 2 holds: at most
// MaxDescriptionBytes, cut at a character boundary.
[[nodiscard]] std::string DescriptionHead(std::string_view big5);
// Where the first character of UTF-8 text with no Big5 form is: ": C
// (U+XXXX) at line L, column N"; empty when every one has one.
[[nodiscard]] std::string WhereWithoutBig5(std::string_view utf8);
