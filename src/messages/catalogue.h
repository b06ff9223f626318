// The message catalogue: every text the applier shows about its work, by
// message number (a non-zero result code is its own message number), and the
// expansion of the placeholders %n %p %m %s from the shared state.
#pragma once

#include <string>
#include <string_view>

#include "base/result_code.h"

// The template of a message number; empty for a number the catalogue lacks.
std::string_view MessageTemplate(int number);
// The template with its placeholders expanded.
std::string ExpandTemplate(std::string_view text);
// ExpandTemplate of the number's template; empty for an unknown number.
std::string MessageText(int number);
inline std::string MessageText(ResultCode code) { return MessageText(MessageNumber(code)); }
