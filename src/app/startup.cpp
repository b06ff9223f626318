// The start-up sequence and the message loop. The program's own file is the
// package; a usage error ends with 1, a window or package failure with 255.
#include "app/startup.h"

#include "app/command_line.h"
#include "base/message_pump.h"
#include "base/run_state.h"
#include "messages/catalogue.h"
#include "package/loader.h"
#include "ui/main_window.h"

namespace {

constexpr char ErrorCaption[] = "錯誤 ";
constexpr char UsageCaption[] = "命令列使用語法   ";
constexpr int ModulePathSize = 261;  // MAX_PATH and its terminating zero

void ParseCommandLine(const char* commandLine)
{
    if (SplitCommandLine(commandLine ? commandLine : "", State.TargetText) != CommandLineVerdict::Accepted)
        ShowUsage();
    if (State.PackagePath.empty())
        ShowUsage();
}

}  // namespace

void ShowUsage()
{
    const std::string text = MessageText(ResultCode::Usage);
    MessageBoxA(nullptr, text.c_str(), UsageCaption, MB_OK);
    ExitProcess(1);
}

int RunApplier(HINSTANCE instance)
{
    char modulePath[ModulePathSize] = {};
    const DWORD length = GetModuleFileNameA(nullptr, modulePath, ModulePathSize - 1);
    State.PackagePath.assign(modulePath, length < ModulePathSize ? length : 0);

    ParseCommandLine(GetCommandLineA());

    if (!RegisterMainWindowClass(instance)) {
        MessageBoxA(nullptr, "Windows class failure", ErrorCaption, MB_OK | MB_ICONERROR);
        return 255;
    }
    HWND window = CreateMainWindow(instance);
    if (!window) {
        UnregisterClassA(MainWindowClass, instance);
        return 255;
    }

    LoadedPackage package;
    const ResultCode loaded = LoadPackage(State.PackagePath, package);
    if (loaded != ResultCode::Ok) {
        const std::string text = MessageText(loaded);
        MessageBoxA(nullptr, text.c_str(), ErrorCaption, MB_OK);
        UnregisterClassA(MainWindowClass, instance);
        return 255;
    }
    SetPackageToApply(&package);
    if (!package.Description.empty())
        ShowDescription(package.Description.c_str());

    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    // The first run starts at once; its outcome stays in the log and the
    // window remains for another attempt. A window closed while it was being
    // readied (the idle state drains messages) gets no run at all.
    SetBusy(BusyState::Idle);
    if (IsWindow(window)) {
        (void)ApplyAction();
        SetBusy(BusyState::Idle);
    }

    // The payload file goes with the package (closed, the system deletes it).
    return RunMessageLoop();
}
