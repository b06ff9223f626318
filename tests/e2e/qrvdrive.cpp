// qrvdrive: the window driver as a command, for scripts and the demo.
// Starts a program, performs steps against its windows, prints what it saw
// (UTF-8) and ends with the program's exit code. See tests/e2e/README.md.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/window_driver.h"

namespace {

// Shared by the usage text and the failed steps. A program that itself ends with 250 gives the
// same exit code, so only the printed lines tell the two apart.
constexpr int DriverFailure = 250;
// Limits each wait on its own, not the whole run: with 20000, two waiting steps and the final wait
// for the exit may take up to 60 seconds together.
DWORD timeoutMs = 20000;

// Converts before it escapes, because the second byte of a Big5 character can be 0x5C, the
// backslash; escaping the raw bytes would split such characters. Escaped line breaks keep each
// printed item on one line.
std::string Quoted(const std::string& big5)
{
    std::string out = "\"";
    for (char c : driver::Utf8FromBig5(big5)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') { out += '\\'; out += c; }
        else out += c;
    }
    return out + "\"";
}

// Prints to stdout, so that the error stands in order after the output of the earlier steps. It
// leaves the process alone: a step that fails kills the program first, then returns this value
// from main.
int Fail(const char* what, const std::string& step)
{
    std::printf("error: %s (%s)\n", what, step.c_str());
    std::fflush(stdout);
    return DriverFailure;
}

int ButtonId(const std::string& name)
{
    if (name == "ok") return IDOK;
    if (name == "yes") return IDYES;
    if (name == "no") return IDNO;
    if (name == "cancel") return IDCANCEL;
    return 0;
}

// Index of a button of the main window in creation order.
int ButtonIndex(const std::string& name)
{
    // These numbers index the list from driver::ReadControls, so a control created ahead of these
    // buttons would shift them all. An unknown name gives -1, which the click step refuses.
    if (name == "exit") return 0;
    if (name == "apply") return 1;
    if (name == "browse") return 2;
    return -1;
}

int Usage()
{
    std::printf("usage: qrvdrive [--cd FOLDER] [--timeout SECONDS] --run \"COMMAND LINE\" [STEP...]\n"
                "steps: box=ok|yes|no|cancel|none  window  controls  list  click=exit|apply|browse\n"
                "       alt=LETTER  key=alt+LETTER|tab  close  sleep=MS  wait-idle  signal=FILE  waitfile=FILE\n");
    return DriverFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder, commandLine;
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cd" && i + 1 < argc) folder = argv[++i];
        else if (arg == "--timeout" && i + 1 < argc) timeoutMs = static_cast<DWORD>(std::atoi(argv[++i])) * 1000;
        else if (arg == "--run" && i + 1 < argc) commandLine = argv[++i];
        else steps.push_back(arg);
    }
    if (commandLine.empty())
        return Usage();

    driver::Process process;
    if (!driver::Launch(commandLine, folder, process))
        return Fail("cannot start the program", commandLine);

    HWND mainWindow = nullptr;
    auto needWindow = [&]() {
        if (!mainWindow)
            mainWindow = driver::WaitForMainWindow(process.Id, timeoutMs);
        return mainWindow != nullptr;
    };

    for (const std::string& step : steps) {
        const size_t eq = step.find('=');
        const std::string verb = step.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : step.substr(eq + 1);

        if (verb == "box") {
            HWND box = driver::WaitForMessageBox(process.Id, timeoutMs);
            if (!box) {
                driver::Kill(process);
                return Fail("no message box", step);
            }
            const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
            std::printf("box caption=%s text=%s\n", Quoted(info.Caption).c_str(), Quoted(info.Text).c_str());
            std::fflush(stdout);
            if (value != "none" && !driver::AnswerMessageBox(box, ButtonId(value))) {
                driver::Kill(process);
                return Fail("cannot answer the box", step);
            }
        } else if (verb == "window") {
            if (!needWindow()) {
                driver::Kill(process);
                return Fail("no main window", step);
            }
            std::printf("window %s\n", Quoted(WindowText(mainWindow)).c_str());
        } else if (verb == "controls") {
            if (!needWindow()) {
                driver::Kill(process);
                return Fail("no main window", step);
            }
            for (const driver::Control& c : driver::ReadControls(mainWindow)) {
                std::printf("control class=%s text=%s enabled=%d visible=%d rect=%ld,%ld,%ld,%ld\n",
                            Quoted(c.ClassName).c_str(), Quoted(c.Text).c_str(), c.Enabled, c.Visible,
                            c.Rect.left, c.Rect.top, c.Rect.right, c.Rect.bottom);
            }
        } else if (verb == "list") {
            if (!needWindow()) {
                driver::Kill(process);
                return Fail("no main window", step);
            }
            for (const driver::Control& c : driver::ReadControls(mainWindow)) {
                if (c.ClassName == "ListBox")
                    for (const std::string& item : OtherProcessListBoxItems(c.Handle))
                        std::printf("item %s\n", Quoted(item).c_str());
            }
        } else if (verb == "click" || verb == "alt" || verb == "key" || verb == "close" || verb == "wait-idle") {
            if (!needWindow()) {
                driver::Kill(process);
                return Fail("no main window", step);
            }
            const std::vector<driver::Control> controls = driver::ReadControls(mainWindow);
            if (verb == "click") {
                const int index = ButtonIndex(value);
                if (index < 0 || static_cast<size_t>(index) >= controls.size()) {
                    driver::Kill(process);
                    return Fail("no such button", step);
                }
                driver::Click(controls[static_cast<size_t>(index)].Handle);
            } else if (verb == "alt") {
                driver::SendAltKey(mainWindow, value.empty() ? ' ' : value[0]);
            } else if (verb == "key") {
                if (value == "tab") {
                    driver::PressKey(mainWindow, VK_TAB, false);
                } else if (value.size() == 5 && value.compare(0, 4, "alt+") == 0 && std::isalpha(static_cast<unsigned char>(value[4]))) {
                    driver::PressKey(mainWindow, static_cast<UINT>(std::toupper(static_cast<unsigned char>(value[4]))), true);
                } else {
                    driver::Kill(process);
                    return Fail("no such key", step);
                }
            } else if (verb == "close") {
                driver::RequestClose(mainWindow);
            } else {
                if (!driver::WaitForIdle(mainWindow, timeoutMs)) {
                    driver::Kill(process);
                    return Fail("still busy", step);
                }
            }
        } else if (verb == "signal") {
            // Lets a script outside Wine act at this point (a screenshot, say).
            HANDLE file = CreateFileA(value.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                driver::Kill(process);
                return Fail("cannot create the signal file", step);
            }
            CloseHandle(file);
        } else if (verb == "waitfile") {
            const DWORD start = GetTickCount();
            while (GetFileAttributesA(value.c_str()) == INVALID_FILE_ATTRIBUTES) {
                if (GetTickCount() - start > timeoutMs) {
                    driver::Kill(process);
                    return Fail("the file did not appear", step);
                }
                Sleep(50);
            }
        } else if (verb == "sleep") {
            Sleep(static_cast<DWORD>(std::atoi(value.c_str())));
        } else {
            driver::Kill(process);
            return Fail("unknown step", step);
        }
        std::fflush(stdout);
    }

    const int code = driver::WaitForExit(process, timeoutMs);
    if (code < 0)
        return Fail("the program did not end", "exit");
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    return code;
}
