// DOS date/times that name no moment, each with what is wrong with it: the
// file operations must leave a file's time as it was when given one.
#pragma once

#include <cstdint>

#include "support/dos_time.h"

struct InvalidDosTime {
    const char* Name;
    uint32_t Stamp;
};

// Fields out of their range, or nothing stored: every conversion refuses these.
inline constexpr InvalidDosTime InvalidDosDates[] = {
    {"month 0", PackDosTime({2021, 0, 15, 12, 0, 0})},
    {"month 13", PackDosTime({2021, 13, 15, 12, 0, 0})},
    {"day 0", PackDosTime({2021, 6, 0, 12, 0, 0})},
    {"nothing stored", 0},
};

// Fields that fit but name no day or moment. The POSIX conversion refuses
// them; Wine's DosDateTimeToFileTime takes them, so only native tests use them.
inline constexpr InvalidDosTime NonexistentDosTimes[] = {
    {"31 April", PackDosTime({2021, 4, 31, 12, 0, 0})},
    {"29 February of a common year", PackDosTime({2021, 2, 29, 12, 0, 0})},
    {"hour 24", PackDosTime({2021, 6, 15, 24, 0, 0})},
    {"minute 60", PackDosTime({2021, 6, 15, 12, 60, 0})},
    {"second 60", PackDosTime({2021, 6, 15, 12, 0, 60})},
};
