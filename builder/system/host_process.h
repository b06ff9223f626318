// The build machine's process, console and clock, as qrvbuild needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The command line's arguments in UTF-8 (on Windows read as UTF-16 from the
// system, whatever the console's code page); argv[0] first.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// Makes the console show the program's UTF-8 output (Windows: the console's
// output code page).
void PrepareConsole();
bool ErrorIsTerminal();
// The width of the terminal that standard error shows in; 80 when unknown.
int TerminalColumns();
int64_t MonotonicMilliseconds();
int ProcessId();
int ProcessorCount();
// Memory the system can give this process without swapping; -1 when unknown.
int64_t AvailableMemoryBytes();

// The civil time in the build machine's time zone.
struct LocalTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
[[nodiscard]] bool LocalTimeOf(int64_t unixSeconds, LocalTime& local);

// Calls cleanup on an interrupt (Ctrl+C, a terminal closed, a kill that can
// be caught) before the program ends as the system would end it. cleanup
// must not allocate.
void OnInterrupt(void (*cleanup)());
// Removes a file from within such a cleanup.
void RemoveFileAtInterrupt(const char* path);
