// The build machine's process, console and clock over the POSIX calls; see
// host_process.h.
#include "builder/system/host_process.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

// OnInterrupt sets this and OnSignal reads it; null means there is nothing to clean up.
void (*InterruptCleanup)() = nullptr;

void OnSignal(int signal)
{
    if (InterruptCleanup != nullptr) InterruptCleanup();
    // The default action must be back before the signal is raised again, or this handler would run
    // once more instead of the process ending by that signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsole() {}

bool ErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

int TerminalColumns()
{
    winsize size{};
    // A terminal may report a width of 0, which counts as unknown.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

int64_t MonotonicMilliseconds()
{
    // <chrono> cannot be compiled here: its "µs" has no Big5 form.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so a 32-bit time_t cannot overflow; 12 s and 345678901 ns give
    // 12345.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int ProcessId()
{
    return static_cast<int>(getpid());
}

int ProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes one processor.
    return count > 0 ? static_cast<int>(count) : 1;
}

int64_t AvailableMemoryBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string name;
        long long kilobytes = 0;
        // Fields split at white space, so the name keeps its colon: "MemAvailable: 2048 kB" gives
        // 2097152.
        if (fields >> name >> kilobytes && name == "MemAvailable:") return kilobytes * 1024;
    }
    return -1;
}

bool LocalTimeOf(int64_t unixSeconds, LocalTime& local)
{
    const std::time_t moment = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    if (localtime_r(&moment, &parts) == nullptr) return false;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    local = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
    return true;
}

void OnInterrupt(void (*cleanup)())
{
    // Stored before the handlers are installed, so that the first signal already finds it.
    InterruptCleanup = cleanup;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnSignal);
}

void RemoveFileAtInterrupt(const char* path)
{
    unlink(path);
}
