// Delayed moves of the prefix; see pending_moves.h.
#include "tests/tools/pending_moves.h"

#include <windows.h>

namespace {
// Reads the system's list of delayed renames from the registry and splits it into moves and
// deletions. PendingRenames turns the raw value into a flat list in which even positions are
// sources and odd ones destinations; PendingPairs filters that list for PendingMoves and
// PendingDeletions. A key or value that cannot be read looks the same as an empty list.
constexpr char SessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char PendingValue[] = "PendingFileRenameOperations";
}  // namespace

std::vector<std::string> PendingRenames()
{
    std::vector<std::string> items;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return items;
    DWORD size = 0;
    // The first query, without a buffer, only asks for the size; the second one fetches the data.
    if (RegQueryValueExA(key, PendingValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        std::string data(size, '\0');
        if (RegQueryValueExA(key, PendingValue, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS) {
            data.resize(size);
            // Pairs of zero-ended texts, the whole ended by one more zero.
            size_t start = 0;
            while (start < data.size()) {
                const size_t end = data.find('\0', start);
                if (end == std::string::npos) break;
                items.push_back(data.substr(start, end - start));
                start = end + 1;
            }
            // The closing zero reads as one more, empty text; a deletion
            // (an empty destination) may come last.
            if (items.size() % 2 == 1 && items.back().empty()) items.pop_back();
        }
    }
    RegCloseKey(key);
    return items;
}

namespace {
std::vector<std::string> PendingPairs(bool deletions)
{
    const std::vector<std::string> items = PendingRenames();
    std::vector<std::string> chosen;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        // An empty destination marks a deletion, so each pair belongs to exactly one of the two
        // lists.
        if (items[i + 1].empty() != deletions) continue;
        chosen.push_back(items[i]);
        if (!deletions) chosen.push_back(items[i + 1]);
    }
    return chosen;
}
}  // namespace

std::vector<std::string> PendingMoves()
{
    return PendingPairs(false);
}

std::vector<std::string> PendingDeletions()
{
    return PendingPairs(true);
}

void ClearPendingRenames()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    // This drops the whole list, including entries that the calling test did not make. The result
    // is ignored, so a value that is not there is no failure.
    RegDeleteValueA(key, PendingValue);
    RegCloseKey(key);
}

std::wstring PendingRenameUnits()
{
    std::wstring units;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return units;
    units.assign(64 * 1024, L'\0');
    DWORD size = static_cast<DWORD>(units.size() * sizeof(wchar_t));
    const bool read = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(units.data()), &size) == ERROR_SUCCESS;
    units.resize(read ? size / sizeof(wchar_t) : 0);
    RegCloseKey(key);
    return units;
}

bool SetPendingRenameUnits(const std::wstring& units)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool set = RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                                    reinterpret_cast<const BYTE*>(units.data()),
                                    static_cast<DWORD>(units.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

std::string NtPath(const std::string& path)
{
    return "\\??\\" + path;
}
