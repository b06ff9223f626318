// A moment of the build machine's clock as the package stores file times:
// the MS-DOS form of support/dos_time.h, taken in the build machine's local
// time zone.
#pragma once

#include <cstdint>

// The local time of a moment, clamped to what the format can say
// (1980-01-01 00:00:00 to 2107-12-31 23:59:58). Never 0, which means
// "no time" in the package, for a real moment.
uint32_t DosDateTimeOf(int64_t unixSeconds);
