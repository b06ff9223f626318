// Conversion of the description text.
#include "builder/inputs/description_text.h"

#include "builder/names/name_conversion.h"

bool DescriptionOf(std::string_view utf8, std::string& big5, std::string& error)
{
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.remove_suffix(1);
    std::string lines;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            lines += '\0';
        } else if (utf8[i] == '\n') {
            lines += '\0';
        } else {
            lines += utf8[i];
        }
    }
    if (!IsValidUtf8(lines)) {
        error = "the description is not UTF-8 text";
        return false;
    }
    std::string converted;
    if (!Utf8ToBig5(lines, converted)) {
        error = "the description has a character with no Big5 (code page 950) form";
        return false;
    }
    if (converted.size() > MaxDescriptionBytes) {
        error = "the description is " + std::to_string(converted.size()) +
                " bytes long in Big5 (line breaks count one byte each); the limit is " +
                std::to_string(MaxDescriptionBytes);
        return false;
    }
    big5 = std::move(converted);
    return true;
}
