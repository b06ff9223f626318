// The crash-test seam; see fault_seam.h.
#include "support/fault_seam.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// -1 until read; 0 when the seam is off.
long stopAt = -1;
long seen = 0;

long ReadStopAt()
{
#ifdef _WIN32
    char text[32] = {};
    const DWORD length = GetEnvironmentVariableA("QRV_FAULT_STOP_AT", text, sizeof text);
    if (length == 0 || length >= sizeof text) return 0;
#else
    const char* text = std::getenv("QRV_FAULT_STOP_AT");
    if (text == nullptr) return 0;
#endif
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : 0;
}

}  // namespace

void BeforeStateChange()
{
    if (stopAt < 0) stopAt = ReadStopAt();
    if (stopAt == 0 || ++seen < stopAt) return;
    // No clean-up of any kind: the process ends as a kill would end it.
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), FaultStopExitCode);
#endif
    std::_Exit(FaultStopExitCode);
}

void AfterStateChange()
{
    BeforeStateChange();
}
