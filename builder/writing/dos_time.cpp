// Conversion of file times to the DOS form, in the build machine's time zone
// (set TZ to the target machine's zone when they differ).
#include "builder/writing/dos_time.h"

#include <ctime>

#include "support/dos_time.h"

uint32_t DosDateTimeOf(int64_t unixSeconds)
{
    const std::time_t moment = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return unixSeconds < 0 ? EarliestDosTime : LatestDosTime;
    const int year = local.tm_year + 1900;
    if (year < 1980) return EarliestDosTime;
    if (year > 2107) return LatestDosTime;
    // A leap second (60) would overflow the five bits of two-second steps.
    const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    return PackDosTime({year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, seconds});
}
