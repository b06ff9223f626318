// MS-DOS date and time, the form in which packages store file times: the
// date in the high 16 bits (years from 1980, month, day), the time in the
// low 16 (hour, minute, seconds in two-second steps). Shared by the file
// operations, the builder and the tests.
#pragma once

#include <cstdint>

struct DosFields {
    int Year = 1980;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;  // kept in steps of two
};

constexpr uint32_t PackDosTime(const DosFields& f)
{
    const auto date = static_cast<uint32_t>(((f.Year - 1980) << 9) | (f.Month << 5) | f.Day);
    const auto time = static_cast<uint32_t>((f.Hour << 11) | (f.Minute << 5) | (f.Second / 2));
    return (date << 16) | time;
}

constexpr DosFields UnpackDosTime(uint32_t dosDateTime)
{
    const uint32_t date = dosDateTime >> 16;
    const uint32_t time = dosDateTime & 0xFFFF;
    return {static_cast<int>(date >> 9) + 1980, static_cast<int>((date >> 5) & 0x0F), static_cast<int>(date & 0x1F),
            static_cast<int>(time >> 11),       static_cast<int>((time >> 5) & 0x3F), static_cast<int>(time & 0x1F) * 2};
}

// The first and last moments the form can say.
inline constexpr uint32_t EarliestDosTime = PackDosTime({1980, 1, 1, 0, 0, 0});
inline constexpr uint32_t LatestDosTime = PackDosTime({2107, 12, 31, 23, 59, 58});
static_assert(UnpackDosTime(LatestDosTime).Second == 58);
