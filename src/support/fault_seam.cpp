// The crash-test seam of the test builds; see fault_seam.h.
#include "support/fault_seam.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// -1 until read; 0 when the seam is off.
long stopAt = -1;
long failAt = 0;
long seen = 0;

long ReadStep(const char* variable)
{
#ifdef _WIN32
    char text[32] = {};
    const DWORD length = GetEnvironmentVariableA(variable, text, sizeof text);
    if (length == 0 || length >= sizeof text) return 0;
#else
    const char* text = std::getenv(variable);
    if (text == nullptr) return 0;
#endif
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : 0;
}

}  // namespace

bool BeforeStateChange()
{
    if (stopAt < 0) {
        stopAt = ReadStep("QRV_FAULT_STOP_AT");
        failAt = ReadStep("QRV_FAULT_FAIL_AT");
    }
    if (stopAt == 0 && failAt == 0) return true;
    ++seen;
    if (seen == failAt) {
#ifdef _WIN32
        // An injected failure reads as a full disk, whatever came before it.
        SetLastError(ERROR_DISK_FULL);
#endif
        return false;
    }
    if (stopAt == 0 || seen < stopAt) return true;
    // No clean-up of any kind: the process ends as a kill would end it.
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), FaultStopExitCode);
#endif
    std::_Exit(FaultStopExitCode);
}

void AtPausePoint()
{
#ifdef _WIN32
    static const long pauseAt = ReadStep("QRV_FAULT_PAUSE_AT");
    static long pauses = 0;
    if (pauseAt == 0 || ++pauses != pauseAt) return;
    char name[200] = {};
    const DWORD length = GetEnvironmentVariableA("QRV_FAULT_PAUSE_EVENT", name, sizeof name - 16);
    if (length == 0 || length >= sizeof name - 16) return;
    // Not ScopedHandle: this file is platform-neutral, its Windows part
    // reaches <windows.h> on its own.
    HANDLE resume = OpenEventA(SYNCHRONIZE, FALSE, name);
    lstrcatA(name, ".reached");
    HANDLE reached = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (reached != nullptr) SetEvent(reached);
    if (resume != nullptr) WaitForSingleObject(resume, 60000);
    if (reached != nullptr) CloseHandle(reached);
    if (resume != nullptr) CloseHandle(resume);
#endif
}

void AfterStateChange()
{
    // The folder is made or removed already: a failure cannot be had here.
    (void)BeforeStateChange();
}
