// Deferred replacement. The moves of one entry are
// scheduled old file first, so that at the next start the installed file
// is in the backup folder before the new one takes its name. A run's moves
// are gathered and then written in one write, so that a kill leaves all of
// them or none.
#include "engine/deferred.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/commit.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "package/entry_names.h"
#include "support/file_ops.h"
#include "support/fault_seam.h"
#include "support/handles_win32.h"
#include "support/wide_calls_win32.h"
#include "support/text.h"

namespace {

// Current-folder and short-form texts: at most 500 bytes and the zero.
constexpr DWORD PathBufferSize = 501;

bool IsRelative(const std::string& path)
{
    const char first = path.empty() ? '\0' : path[0];
    const char second = path.size() < 2 ? '\0' : path[1];
    return first != '\\' && second != ':';
}

// False when the system gives no text or one that does not fit the buffer.
bool CurrentFolderText(std::string& text)
{
    std::array<char, PathBufferSize> buffer{};
    const DWORD length = GetCurrentDirectoryA(PathBufferSize, buffer.data());
    if (length == 0 || length >= PathBufferSize) return false;
    text.assign(buffer.data(), length);
    return true;
}

// Fails for a path that does not exist.
bool ShortFormOf(const std::string& path, std::string& text)
{
    std::array<char, PathBufferSize> buffer{};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer.data(), PathBufferSize);
    if (length == 0 || length >= PathBufferSize) return false;
    text.assign(buffer.data(), length);
    return true;
}

void ScheduleBackupMove(ApplyRun& run, int folderIndex, const std::string& targetPath, const std::string& backupPath)
{
    // The backup folder must be there when the move happens, and its name
    // free: a delayed move onto an existing file is refused at the start.
    // An older backup copy waits in the scratch folder until then: should
    // the restart never come, it is not lost.
    MakeParentFolders(backupPath);
    if (FilePresent(backupPath)) {
        const std::string keptPath = KeptCopyPathOf(run, folderIndex, run.Entry.Name);
        MakeParentFolders(keptPath);
        (void)DeleteForced(keptPath);
        if (!MovePath(backupPath, keptPath)) (void)DeleteForced(backupPath);
    }
    (void)ScheduleRename(run, targetPath, backupPath);
}

// Files first, then their folder, the deepest first.
void ScheduleTreeRemoval(ApplyRun& run, const std::string& folder)
{
    if (IsReparsePoint(folder)) return;
    for (const std::string& name : ChildNames(folder, "*", true)) ScheduleTreeRemoval(run, folder + "\\" + name);
    for (const std::string& name : ChildNames(folder, "*", false)) ScheduleDelete(run, folder + "\\" + name);
    ScheduleDelete(run, folder);
}

constexpr char SessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char PendingMovesValue[] = "PendingFileRenameOperations";

// The form in which two paths compare: full, long names, as Windows folds
// them. A delayed move names its paths "\??\C:\..." and a replacing one
// marks its destination with "!".
std::string PathKey(std::string path)
{
    if (path.starts_with("!")) path.erase(0, 1);
    if (path.starts_with("\\??\\")) path.erase(0, 4);
    return NameKey(LongPathOf(path));
}

// The zero-separated texts of a buffer, the empty ones left out.
std::vector<std::string> TextsOf(const std::vector<char>& buffer)
{
    std::vector<std::string> texts;
    for (size_t at = 0; at < buffer.size();) {
        const size_t end = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(at), buffer.end(), '\0') - buffer.begin();
        if (end > at) texts.emplace_back(buffer.data() + at, end - at);
        at = end + 1;
    }
    return texts;
}

// The NT family's list as UTF-16, each text as the applier's.
std::vector<std::string> DelayedMovePathsWide(HKEY key)
{
    const std::wstring name = WideFromText(PendingMovesValue);
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
    std::wstring units(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(units.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    std::vector<std::string> texts;
    for (size_t at = 0; at < units.size();) {
        const size_t end = std::min(units.find(L'\0', at), units.size());
        if (end > at) texts.push_back(TextFromWide(std::wstring_view(units).substr(at, end - at)));
        at = end + 1;
    }
    return texts;
}

std::vector<std::string> DelayedMovePaths()
{
    ScopedKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return {};
    if (OnNtFamily()) return DelayedMovePathsWide(key.Get());
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), PendingMovesValue, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
    std::vector<char> buffer(size + 2, '\0');
    if (RegQueryValueExA(key.Get(), PendingMovesValue, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return {};
    return TextsOf(buffer);
}

// The "destination=source" lines of WININIT.INI's rename section, whole
// however long (a source is empty where a line has no "=").
std::vector<std::pair<std::string, std::string>> WininitRenameSection()
{
    std::vector<char> buffer(32 * 1024, '\0');
    DWORD length = 0;
    for (;;) {
        length = GetPrivateProfileSectionA("rename", buffer.data(), static_cast<DWORD>(buffer.size()), "WININIT.INI");
        // The section did not fit when the length is the buffer's less two.
        if (length + 2 < buffer.size()) break;
        buffer.assign(buffer.size() * 2, '\0');
    }
    buffer.resize(length);
    std::vector<std::pair<std::string, std::string>> lines;
    for (const std::string& line : TextsOf(buffer)) {
        const size_t equals = line.find('=');
        lines.emplace_back(line.substr(0, equals), equals == std::string::npos ? std::string() : line.substr(equals + 1));
    }
    return lines;
}

// Both sides of every line of WININIT.INI's rename section.
std::vector<std::string> WininitPaths()
{
    std::vector<std::string> paths;
    for (const auto& [destination, source] : WininitRenameSection()) {
        paths.push_back(destination);
        if (!source.empty()) paths.push_back(source);
    }
    return paths;
}

}  // namespace

bool MovesPendingIn(const std::string& folder)
{
    const std::string folderKey = PathKey(FullPathOf(folder));
    for (const auto& paths : {DelayedMovePaths(), WininitPaths()}) {
        for (const std::string& path : paths) {
            if (KeyLiesIn(PathKey(path), folderKey)) return true;
        }
    }
    return false;
}

ResultCode DeferEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    const std::string& name = run.Entry.Name;
    switch (kind) {
    case EntryKind::PatchedFile:
    case EntryKind::AddedFile: {
        // No staged file: committed already, up to date, or skipped.
        const std::string stagedPath = StagedPathOf(run, folderIndex, name);
        if (!FileExists(stagedPath)) return ResultCode::Ok;
        const std::string targetPath = TargetPathOf(run, name);
        // A file new to the folder has nothing to keep.
        if (FilePresent(targetPath)) ScheduleBackupMove(run, folderIndex, targetPath, BackupPathOf(run, name));
        run.WaitingNames.push_back(name);
        // A move into a folder that does not exist fails at the restart and
        // the new file would never arrive: make its folder now, as the
        // commit pass does.
        MakeParentFolders(targetPath);
        (void)ScheduleRename(run, stagedPath, targetPath);
        return ResultCode::Ok;
    }
    case EntryKind::RemovedFile: {
        // Gone already when the commit pass got to it.
        const std::string targetPath = TargetPathOf(run, name);
        if (!FilePresent(targetPath)) return ResultCode::Ok;
        ScheduleBackupMove(run, folderIndex, targetPath, BackupPathOf(run, name));
        run.WaitingNames.push_back(name);
        return ResultCode::Ok;
    }
    default: return ResultCode::Ok;
    }
}

ResultCode PruneAtRestartEntry(ApplyRun& run, int /*folderIndex*/, EntryKind kind)
{
    // A retired file still there is one whose move the restart makes.
    const std::string targetPath = TargetPathOf(run, run.Entry.Name);
    if (kind != EntryKind::RemovedFile || !FilePresent(targetPath)) return ResultCode::Ok;
    const std::string& top = run.CurrentFolder;
    std::string folder = targetPath;
    for (size_t separator = LastSeparator(folder); separator != std::string::npos && separator > top.size();
         separator = LastSeparator(folder)) {
        folder.resize(separator);
        ScheduleDelete(run, folder);
    }
    return ResultCode::Ok;
}

void ScheduleScratchRemoval(ApplyRun& run, const std::string& scratchFolder)
{
    if (!scratchFolder.empty() && OnNtFamily()) ScheduleTreeRemoval(run, scratchFolder);
}

void ScheduleDelete(ApplyRun& run, const std::string& path)
{
    if (OnNtFamily()) run.DelayedMoves.emplace_back("\\??\\" + FullPathOf(path), std::string());
}

ResultCode ScheduleRename(ApplyRun& run, const std::string& source, const std::string& destination)
{
    if (OnNtFamily()) {
        ScheduleDelayedMove(run, source, destination);
    } else {
        ScheduleWininitRename(run, source, destination);
    }
    return ResultCode::Ok;
}

void ScheduleDelayedMove(ApplyRun& run, const std::string& source, const std::string& destination)
{
    run.DelayedMoves.emplace_back("\\??\\" + FullPathOf(source), "\\??\\" + FullPathOf(destination));
}

void ScheduleWininitRename(ApplyRun& run, const std::string& source, const std::string& destination)
{
    // WININIT runs before any current folder exists: both paths absolute.
    std::string absoluteSource = source;
    if (IsRelative(source)) {
        std::string folder;
        if (!CurrentFolderText(folder)) return;
        absoluteSource = folder + "\\" + source;
    }
    std::string shortSource;
    if (!ShortFormOf(absoluteSource, shortSource)) return;

    // The destination need not exist yet, so only its folder is shortened.
    std::string absoluteDestination = destination;
    if (IsRelative(destination)) {
        std::string folder;
        std::string shortFolder;
        if (!CurrentFolderText(folder) || !ShortFormOf(folder, shortFolder)) return;
        absoluteDestination = shortFolder + "\\" + destination;
    }
    // A destination listed already keeps its place and takes the new source.
    for (auto& [listed, from] : run.WininitRenames) {
        if (_stricmp(listed.c_str(), absoluteDestination.c_str()) == 0) {
            from = shortSource;
            return;
        }
    }
    run.WininitRenames.emplace_back(absoluteDestination, shortSource);
}

namespace {

// The system's list as UTF-16 units; false when it is there but does not
// read. An odd last byte is no unit.
bool ReadPendingMoves(HKEY key, const std::wstring& valueName, std::wstring& units)
{
    units.clear();
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, &size);
    // Another program may make it larger between the two calls.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        units.assign(size / sizeof(wchar_t) + 1, L'\0');
        status = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(units.data()),
                                  &size);
        if (status == ERROR_SUCCESS) {
            units.resize(size / sizeof(wchar_t));
            return true;
        }
    }
    units.clear();
    return status == ERROR_FILE_NOT_FOUND;
}

// The list's pairs as the system reads them: a source, then its destination
// (empty for a delete), up to an empty source or the value's end, whether
// or not another program closed the list with its empty string. A source
// with no destination text at all says nothing certain and goes.
std::vector<std::pair<std::wstring, std::wstring>> PendingPairsOf(std::wstring_view units)
{
    const auto nextText = [&units](std::wstring& text) {
        if (units.empty()) return false;
        const size_t end = units.find(L'\0');
        text.assign(units.substr(0, end));
        units.remove_prefix(end == std::wstring_view::npos ? units.size() : end + 1);
        return true;
    };
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    std::wstring source;
    std::wstring destination;
    while (nextText(source) && !source.empty() && nextText(destination)) pairs.emplace_back(source, destination);
    return pairs;
}

// Appends the gathered moves to PendingFileRenameOperations in one write.
// The value is read and written as UTF-16, as the system keeps it, so that
// the moves of other programs come through whatever their names; it is
// written back as pairs, each text ended by its zero and the list by one
// more.
bool WriteDelayedMoves(ApplyRun& run)
{
    ScopedKey key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, key.Receive(), nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring valueName = WideFromText(PendingMovesValue);
    std::wstring units;
    if (!ReadPendingMoves(key.Get(), valueName, units)) return false;
    std::vector<std::pair<std::wstring, std::wstring>> pairs = PendingPairsOf(units);
    for (const auto& [source, destination] : run.DelayedMoves)
        pairs.emplace_back(WideFromText(source), WideFromText(destination));
    std::wstring texts;
    for (const auto& [source, destination] : pairs) (((texts += source) += L'\0') += destination) += L'\0';
    texts.push_back(L'\0');
    return BeforeStateChange() &&
           RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(texts.data()),
                          static_cast<DWORD>(texts.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Merges the gathered lines into WININIT.INI's rename section and writes
// the section in one write.
bool WriteWininitRenames(ApplyRun& run)
{
    std::vector<std::pair<std::string, std::string>> lines = WininitRenameSection();
    for (const auto& [destination, source] : run.WininitRenames) {
        const auto listed = std::find_if(lines.begin(), lines.end(), [&destination](const auto& line) {
            return _stricmp(line.first.c_str(), destination.c_str()) == 0;
        });
        if (listed != lines.end()) {
            listed->second = source;
        } else {
            lines.emplace_back(destination, source);
        }
    }
    std::string section;
    for (const auto& [destination, source] : lines) section += destination + "=" + source + '\0';
    section += '\0';
    return BeforeStateChange() && WritePrivateProfileSectionA("rename", section.c_str(), "WININIT.INI") != 0;
}

}  // namespace

bool WriteScheduledMoves(ApplyRun& run)
{
    bool written = true;
    if (!run.DelayedMoves.empty()) written = WriteDelayedMoves(run);
    if (written && !run.WininitRenames.empty()) written = WriteWininitRenames(run);
    run.DelayedMoves.clear();
    run.WininitRenames.clear();
    return written;
}

void DiscardScheduledMoves(ApplyRun& run)
{
    run.DelayedMoves.clear();
    run.WininitRenames.clear();
}

ResultCode UndeferEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (!IsFileKind(kind))
        return ResultCode::Ok;
    // An older copy that DeferEntry put aside, and whose name is still free.
    const std::string keptPath = KeptCopyPathOf(run, folderIndex, run.Entry.Name);
    const std::string backupPath = BackupPathOf(run, run.Entry.Name);
    if (FilePresent(keptPath) && !FilePresent(backupPath) && MovePath(keptPath, backupPath))
        RemoveEmptyParents(run.CurrentFolder, keptPath);
    return ResultCode::Ok;
}

ResultCode LeaveTheRestToTheNextStart(ApplyRun& run)
{
    (void)ForEachFolder(run, DeferEntry, PassMode::ContinueAfterError);
    (void)ForEachFolder(run, PruneAtRestartEntry, PassMode::ContinueAfterError);
    for (int i = 0; i <= run.LastFolderIndex; ++i) ScheduleScratchRemoval(run, run.Folders[i].ScratchFolder);
    if (!WriteScheduledMoves(run)) {
        (void)ForEachFolder(run, UndeferEntry, PassMode::ContinueAfterError);
        return ResultCode::RegistryDenied;
    }
    (void)ForEachFolder(run, FinishCommittedEntry, PassMode::ContinueAfterError);
    EndJournals(run);
    return ResultCode::Ok;
}
