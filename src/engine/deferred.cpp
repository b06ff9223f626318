// Deferred replacement and the restart offer. The moves of one entry are
// scheduled old file first, so that at the next start the installed file
// is in the backup folder before the new one takes its name.
#include "engine/deferred.h"

#include <windows.h>

#include <array>

#include "base/run_state.h"
#include "engine/passes.h"
#include "messages/question.h"
#include "support/file_ops.h"
#include "support/handles_win32.h"

namespace {

// Current-folder and short-form texts: at most 500 bytes and the zero.
constexpr DWORD PathBufferSize = 501;
constexpr DWORD NonNtFamilyBit = 0x80000000;

constexpr char RestartCaption[] = "需要重新開機以便套用升級            ";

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

void ScheduleBackupMove(const std::string& targetPath, const std::string& backupPath)
{
    // The backup folder must be there when the move happens, and its name
    // free: a delayed move onto an existing file is refused at the start.
    MakeParentFolders(backupPath);
    if (FilePresent(backupPath)) (void)DeleteForced(backupPath);
    (void)ScheduleRename(targetPath, backupPath);
}

// A restart request is honoured on the NT family only for a process that
// holds the shutdown privilege; elsewhere there is no token and no need.
void EnableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    const ScopedHandle ownedToken(token);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return;
    (void)AdjustTokenPrivileges(ownedToken.Get(), FALSE, &privileges, 0, nullptr, nullptr);
}

}  // namespace

ResultCode DeferEntry(int folderIndex, EntryKind kind)
{
    const std::string& name = State.Entry.Name;
    switch (kind) {
    case EntryKind::PatchedFile:
    case EntryKind::AddedFile: {
        // No staged file: committed already, up to date, or skipped.
        const std::string stagedPath = StagedPathOf(folderIndex, name);
        if (!FileExists(stagedPath)) return ResultCode::Ok;
        const std::string targetPath = TargetPathOf(name);
        // A file new to the folder has nothing to keep.
        if (FilePresent(targetPath)) ScheduleBackupMove(targetPath, BackupPathOf(name));
        // A move into a folder that does not exist fails at the restart and
        // the new file would never arrive: make its folder now, as the
        // commit pass does.
        MakeParentFolders(targetPath);
        (void)ScheduleRename(stagedPath, targetPath);
        return ResultCode::Ok;
    }
    case EntryKind::RemovedFile: {
        // Gone already when the commit pass got to it.
        const std::string targetPath = TargetPathOf(name);
        if (FilePresent(targetPath)) ScheduleBackupMove(targetPath, BackupPathOf(name));
        return ResultCode::Ok;
    }
    default: return ResultCode::Ok;
    }
}

ResultCode ScheduleRename(const std::string& source, const std::string& destination)
{
    if ((GetVersion() & NonNtFamilyBit) == 0) {
        ScheduleDelayedMove(source, destination);
    } else {
        ScheduleWininitRename(source, destination);
    }
    return ResultCode::Ok;
}

void ScheduleDelayedMove(const std::string& source, const std::string& destination)
{
    (void)MoveFileExA(source.c_str(), destination.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT);
}

void ScheduleWininitRename(const std::string& source, const std::string& destination)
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
    (void)WritePrivateProfileStringA("rename", absoluteDestination.c_str(), shortSource.c_str(), "WININIT.INI");
}

ResultCode RestartOffer()
{
    if (!AskQuestion(MessageNumber(ResultCode::RestartQuestion), RestartCaption, MB_YESNO)) {
        return ResultCode::RestartNotDone;
    }
    EnableShutdownPrivilege();
    if (!ExitWindowsEx(EWX_REBOOT, 0)) return ResultCode::RestartNotDone;
    return ResultCode::FileInUse;
}
