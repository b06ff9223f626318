// The restart offer after moves were left for the next start.
#include "ui/restart_offer.h"

#include <windows.h>

#include "base/session.h"
#include "messages/catalogue.h"
#include "messages/output_log.h"
#include "messages/question.h"
#include "support/handles_win32.h"
#include "support/text.h"

namespace {

constexpr char RestartCaption[] = "需要重新開機以便套用升級            ";
// Beyond these the line says how many more.
constexpr size_t NamesShown = 5;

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

bool Restart()
{
    EnableShutdownPrivilege();
    return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}

void PrintWaiting(const std::vector<std::string>& names)
{
    std::string text = MessageText(ResultCode::CompletesAtNextStart);
    if (!names.empty()) text += "等候更換的檔案: ";
    for (size_t i = 0; i < names.size() && i < NamesShown; ++i) text += (i == 0 ? "\"" : ", \"") + names[i] + "\"";
    if (names.size() > NamesShown)
        text += " 以及其他 " + DecimalText(static_cast<int32_t>(names.size() - NamesShown)) + " 個檔案";
    PrintText(text + "\r");
}

}  // namespace

ResultCode OfferRestart(const std::vector<std::string>& waitingNames)
{
    bool restart = Session.Restart == RestartPolicy::Force;
    if (Session.Restart == RestartPolicy::Ask && !Session.Silent)
        restart = AskQuestion(MessageNumber(ResultCode::RestartQuestion), RestartCaption, MB_YESNO);
    if (restart && Restart()) return ResultCode::FileInUse;
    PrintWaiting(waitingNames);
    return ResultCode::RestartNotDone;
}
