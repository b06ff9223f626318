// Counts in messages with the noun in the right number: "1 variant",
// "2 variants", "0 entries".
#pragma once

#include <cstdint>
#include <string>

inline std::string Counted(int64_t count, const std::string& one, const std::string& many = "")
{
    return std::to_string(count) + " " + (count == 1 ? one : many.empty() ? one + "s" : many);
}
