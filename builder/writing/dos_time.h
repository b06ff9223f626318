// File times as the package stores them: MS-DOS date and time in local time
// (date in the high 16 bits, time in the low 16, two-second steps).
#pragma once

#include <cstdint>

// The local time of a moment, clamped to what the format can say
// (1980-01-01 00:00:00 to 2107-12-31 23:59:58). Never 0, which means
// "no time" in the package, for a real moment.
uint32_t DosDateTimeOf(int64_t unixSeconds);
