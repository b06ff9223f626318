// Files named in UTF-8 over the wide Win32 calls; see utf8_files.h.
#include "support/utf8_files.h"

#include <windows.h>

namespace {

// Paths shorter than this work as they are; a folder's limit is MAX_PATH
// less room for an 8.3 name (248), and a name joined onto it may add more.
constexpr size_t PlainPathLimit = 200;

}  // namespace

std::wstring WideOf(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8Of(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return utf8;
}

std::wstring SystemPath(const std::string& utf8)
{
    std::wstring wide = WideOf(utf8);
    if (wide.rfind(L"\\\\?\\", 0) == 0) {
        // The system takes such a path as it stands, and "/" is never part
        // of a name: the names joined onto it with "/" need backslashes.
        for (wchar_t& c : wide) {
            if (c == L'/') c = L'\\';
        }
        return wide;
    }
    if (wide.size() < PlainPathLimit) return wide;
    // The \\?\ form takes the path as it stands: full, with backslashes and
    // without "." or ".." parts, which GetFullPathNameW sees to.
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return wide;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return wide;
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

FileHandle OpenReadOnlyUtf8(const std::string& path)
{
    // As OpenReadOnly opens: others may read, not write.
    const HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_RANDOM_ACCESS, nullptr);
    return file == INVALID_HANDLE_VALUE ? NoFile : static_cast<FileHandle>(file);
}
