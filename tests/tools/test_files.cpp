// File helpers for Windows tests; see test_files.h.
#include "tests/tools/test_files.h"

// Reads and sets last-write times as packed DOS values, and holds files open to provoke sharing
// conflicts. NTFS-style times are UTC while DOS times are local, so both directions pass through a
// local FILETIME.
uint32_t LastWriteDosTime(const std::string& path)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    FILETIME utc{};
    FILETIME local{};
    WORD date = 0;
    WORD time = 0;
    const bool ok = GetFileTime(file, nullptr, nullptr, &utc) && FileTimeToLocalFileTime(&utc, &local) &&
                    FileTimeToDosDateTime(&local, &date, &time);
    CloseHandle(file);
    // The date fills the high word and the time the low one: 15 June 2021, 12:00:00 gives
    // 0x52CF6000.
    return ok ? (static_cast<uint32_t>(date) << 16) | time : 0;
}

bool SetLastWriteDosTime(const std::string& path, uint32_t dosTime)
{
    FILETIME local{};
    FILETIME utc{};
    // The conversion comes before the file is opened, so a value it refuses leaves the file
    // untouched.
    if (!DosDateTimeToFileTime(HIWORD(dosTime), LOWORD(dosTime), &local) || !LocalFileTimeToFileTime(&local, &utc))
        return false;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = SetFileTime(file, nullptr, nullptr, &utc) != FALSE;
    CloseHandle(file);
    return ok;
}

// A failed open is not reported here, so a test should check Held() first. With a share mode of 0,
// other opens of the file fail until this object is gone.
HeldFile::HeldFile(const std::string& path, DWORD shareMode)
    : handle_(CreateFileA(path.c_str(), GENERIC_READ, shareMode, nullptr, OPEN_EXISTING, 0, nullptr))
{
}

HeldFile::~HeldFile()
{
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}
