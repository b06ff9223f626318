// Conversion of file times to the DOS form, in the build machine's time zone
// (set TZ to the target machine's zone when they differ).
#include "builder/dos_time.h"

#include <ctime>

uint32_t DosDateTimeOf(int64_t unixSeconds)
{
    constexpr uint32_t Earliest = (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    constexpr uint32_t Latest = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    const std::time_t moment = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return unixSeconds < 0 ? Earliest : Latest;
    const int year = local.tm_year + 1900;
    if (year < 1980) return Earliest;
    if (year > 2107) return Latest;
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(local.tm_mday);
    // A leap second (60) would overflow the five bits of two-second steps.
    const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                          static_cast<uint32_t>(seconds / 2);
    return (date << 16) | time;
}
