// File helpers for Windows tests: DOS file times and a file held open as
// another program would hold it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// A DOS date/time (local time); seconds are kept in steps of two.
constexpr uint32_t DosTime(int year, int month, int day, int hour, int minute, int second)
{
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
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
