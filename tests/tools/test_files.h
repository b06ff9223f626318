// File helpers for Windows tests: DOS file times and a file held open as
// another program would hold it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "support/dos_time.h"

// A DOS date/time (local time); seconds are kept in steps of two.
constexpr uint32_t DosTime(int year, int month, int day, int hour, int minute, int second)
{
    return PackDosTime({year, month, day, hour, minute, second});
}
// The file's last-write time as a DOS date/time; 0 when it cannot be read.
uint32_t LastWriteDosTime(const std::string& path);
bool SetLastWriteDosTime(const std::string& path, uint32_t dosTime);

// Holds a file open with the given share mode until it goes out of scope.
class HeldFile {
public:
    HeldFile(const std::string& path, DWORD shareMode);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};
