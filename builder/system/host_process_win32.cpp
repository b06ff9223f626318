// The build machine's process, console and clock over Win32; see
// host_process.h.
#include "builder/system/host_process.h"

#include <windows.h>
#include <shellapi.h>

#include "support/utf8_files.h"

namespace {

void (*InterruptCleanup)() = nullptr;

// Runs on a thread of its own; the handlers after it (the default one ends
// the process) still run.
BOOL WINAPI OnConsoleEvent(DWORD)
{
    if (InterruptCleanup != nullptr) InterruptCleanup();
    return FALSE;
}

HANDLE ErrorConsole()
{
    return GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8Of(wide[i]));
    LocalFree(wide);
    return arguments;
}

void PrepareConsole()
{
    SetConsoleOutputCP(CP_UTF8);
}

bool ErrorIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(ErrorConsole(), &mode) != FALSE;
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(ErrorConsole(), &info) && info.srWindow.Right > info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

int64_t MonotonicMilliseconds()
{
    return static_cast<int64_t>(GetTickCount64());
}

int ProcessId()
{
    return static_cast<int>(GetCurrentProcessId());
}

int ProcessorCount()
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

int64_t AvailableMemoryBytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return -1;
    return static_cast<int64_t>(status.ullAvailPhys);
}

bool LocalTimeOf(int64_t unixSeconds, LocalTime& local)
{
    // FILETIME starts in 1601; SYSTEMTIME ends in 30827.
    if (unixSeconds < -11644473600LL || unixSeconds > 900000000000LL) return false;
    const int64_t ticks = (unixSeconds + 11644473600LL) * 10000000LL;
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
    SYSTEMTIME universal{};
    SYSTEMTIME there{};
    // The zone's rules for that year, as the C library's localtime applies
    // the rules of the moment's year.
    TIME_ZONE_INFORMATION zone{};
    if (!FileTimeToSystemTime(&utc, &universal) || !GetTimeZoneInformationForYear(universal.wYear, nullptr, &zone) ||
        !SystemTimeToTzSpecificLocalTime(&zone, &universal, &there))
        return false;
    local = {there.wYear, there.wMonth, there.wDay, there.wHour, there.wMinute, there.wSecond};
    return true;
}

void OnInterrupt(void (*cleanup)())
{
    InterruptCleanup = cleanup;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void RemoveFileAtInterrupt(const char* path)
{
    DeleteFileW(SystemPath(path).c_str());
}
