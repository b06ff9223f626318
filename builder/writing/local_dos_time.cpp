// Conversion of file times to the DOS form, in the build machine's time zone
// (set TZ to the target machine's zone when they differ).
#include "builder/writing/local_dos_time.h"

#include "builder/system/host_process.h"
#include "support/dos_time.h"

uint32_t DosDateTimeOf(int64_t unixSeconds)
{
    LocalTime local;
    if (!LocalTimeOf(unixSeconds, local)) return unixSeconds < 0 ? EarliestDosTime : LatestDosTime;
    if (local.Year < 1980) return EarliestDosTime;
    if (local.Year > 2107) return LatestDosTime;
    // A leap second (60) would overflow the five bits of two-second steps.
    const int seconds = local.Second > 59 ? 59 : local.Second;
    return PackDosTime({local.Year, local.Month, local.Day, local.Hour, local.Minute, seconds});
}
