// The start-up sequence and the message loop. The program's own file is the
// package. In the silent mode there is no window and no box: the run starts
// at once, its messages go to the log file, and the process ends with it.
// Exit codes: msiexec's (messages/outcomes.h), the same in both modes.
#include "app/startup.h"

#include "app/command_line.h"
#include "base/message_pump.h"
#include "base/session.h"
#include "messages/catalogue.h"
#include "messages/log_file.h"
#include "messages/outcomes.h"
#include "package/loader.h"
#include "support/text.h"
#include "support/wide_calls_win32.h"
#include "ui/main_window.h"
#include "ui/run_report.h"

namespace {

constexpr char ErrorCaption[] = "錯誤 ";
constexpr char UsageCaption[] = "命令列使用語法   ";
constexpr int ModulePathSize = 261;  // MAX_PATH and its terminating zero

// The switches go to the session, the folder's text to the first run; the
// log file opens before anything else happens, and one that cannot be
// written is a usage error.
std::string ParseCommandLine(const char* commandLine)
{
    CommandLineOptions options;
    const CommandLineVerdict verdict = SplitCommandLine(commandLine ? commandLine : "", options);
    Session.Silent = options.Silent;
    Session.CheckOnly = options.CheckOnly;
    Session.Restart = options.Restart;
    const bool logOpened = options.LogPath.empty() || OpenLogFile(options.LogPath);
    if (verdict != CommandLineVerdict::Accepted || !logOpened || Session.PackagePath.empty())
        ShowUsage(options.TargetText);
    return options.TargetText;
}

// What ends the program before any run: the log file always, a box in the
// window mode.
void ReportBeforeAnyRun(const std::string& targetText, const std::string& text, const char* caption, UINT style,
                        ExitCode code)
{
    LogHeadingOfRun(nullptr, targetText);
    LogFileLine(text);
    LogRunEnd(code, Session.CheckOnly);
    if (!Session.Silent) (void)ShowMessageBox(nullptr, text, caption, style);
}

[[nodiscard]] int FailAtStartUp(const std::string& targetText, const std::string& text, UINT icon)
{
    ReportBeforeAnyRun(targetText, text, ErrorCaption, MB_OK | icon, ExitCode::Damaged);
    return static_cast<int>(ExitCode::Damaged);
}

int RunSilently(const std::string& targetText)
{
    LoadedPackage package;
    const ResultCode loaded = LoadPackage(Session.PackagePath, package);
    if (loaded != ResultCode::Ok) return FailAtStartUp(targetText, MessageText(loaded), 0);
    return static_cast<int>(ExitCodeOf(RunAndReport(package, targetText, nullptr)));
}

// The window mode's exit code tells what the last run came to; a window
// closed before any run ended stopped the upgrade.
int ExitCodeOfSession()
{
    return static_cast<int>(Session.LastOutcome ? ExitCodeOf(*Session.LastOutcome) : ExitCode::UserStopped);
}

}  // namespace

void ShowUsage(const std::string& targetText)
{
    const std::string text = MessageText(ResultCode::Usage) + MessageText(ResultCode::UsageSwitches);
    ReportBeforeAnyRun(targetText, text, UsageCaption, MB_OK, ExitCode::Usage);
    ExitProcess(static_cast<UINT>(ExitCode::Usage));
}

int RunApplier(HINSTANCE instance)
{
    // On the NT family from the wide calls, so that a folder outside the
    // system's code page keeps its name.
    if (OnNtFamily()) {
        wchar_t modulePath[ModulePathSize] = {};
        const DWORD length = GetModuleFileNameW(nullptr, modulePath, ModulePathSize - 1);
        Session.PackagePath = TextFromWide(std::wstring_view(modulePath, length < ModulePathSize ? length : 0));
    } else {
        char modulePath[ModulePathSize] = {};
        const DWORD length = GetModuleFileNameA(nullptr, modulePath, ModulePathSize - 1);
        Session.PackagePath.assign(modulePath, length < ModulePathSize ? length : 0);
    }

    const std::string commandLine = OnNtFamily() ? TextFromWide(GetCommandLineW()) : TextFromBytes(GetCommandLineA());
    const std::string targetText = ParseCommandLine(commandLine.c_str());
    if (Session.Silent) return RunSilently(targetText);

    if (!RegisterMainWindowClass(instance)) return FailAtStartUp(targetText, "Windows class failure", MB_ICONERROR);
    HWND window = CreateMainWindow(instance);
    if (!window) {
        UnregisterClassA(MainWindowClass, instance);
        return static_cast<int>(ExitCode::Damaged);
    }

    LoadedPackage package;
    const ResultCode loaded = LoadPackage(Session.PackagePath, package);
    if (loaded != ResultCode::Ok) {
        const int code = FailAtStartUp(targetText, MessageText(loaded), 0);
        UnregisterClassA(MainWindowClass, instance);
        return code;
    }
    SetPackageToApply(&package);
    ShowBranding(package.Extension);
    if (!package.Extension.Description.empty())
        ShowLongDescription(package.Extension.Description);
    else if (!package.Description.empty())
        ShowDescription(package.Description.c_str());

    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    // The first run starts at once; its outcome stays in the log and the
    // window remains for another attempt. A window closed while it was being
    // readied (the idle state drains messages) gets no run at all.
    SetBusy(BusyState::Idle);
    if (IsWindow(window)) {
        (void)ApplyAction(targetText);
        SetBusy(BusyState::Idle);
    }

    // The payload file goes with the package (closed, the system deletes it).
    (void)RunMessageLoop();
    return ExitCodeOfSession();
}
