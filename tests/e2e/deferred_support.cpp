// Helpers of the end-to-end tests of files in use and registry changes;
// see deferred_support.h.
#include "tests/e2e/deferred_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

// Starts helper programs and reads the applier's window for the tests. RunCommand runs a child
// process, drains its output when asked and returns its exit code; SimulateRestart is built on it.
// FileHolder keeps one child in process_: Hold starts it and waits for its ready file, End kills
// it and so frees the held file. The window helpers search the controls that the driver lists and
// report a missing one as a test failure.
int RunCommand(const std::string& commandLine, std::string* output, DWORD timeoutMs)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (output != nullptr) {
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
        // Both ends were created inheritable; the read end is ours and must not pass to the child.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                                        nullptr, &startup, &info);
    // Our copy of the write end must go before the reading: while it is open, ReadFile would wait
    // for more data after the child has ended.
    if (writeEnd != nullptr) CloseHandle(writeEnd);
    if (!started) {
        if (readEnd != nullptr) CloseHandle(readEnd);
        return -1;
    }
    CloseHandle(info.hThread);
    if (output != nullptr) {
        // Read to the end of the pipe: a full pipe would stop the program.
        output->clear();
        std::array<char, 4096> buffer;
        DWORD got = 0;
        while (ReadFile(readEnd, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
            output->append(buffer.data(), got);
        }
        CloseHandle(readEnd);
    }
    int code = -1;
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        if (GetExitCodeProcess(info.hProcess, &exitCode)) code = static_cast<int>(exitCode);
    } else {
        TerminateProcess(info.hProcess, 254);
    }
    CloseHandle(info.hProcess);
    return code;
}

bool FileHolder::Hold(const std::string& path)
{
    End();
    const std::string ready = path + ".held";
    // A ready file left by an earlier run would count as success at once, and qrvhold, which
    // creates it with CREATE_NEW, would fail on it.
    DeleteFileA(ready.c_str());
    if (!driver::Launch("\"" QRV_HOLD_PATH "\" \"" + path + "\" \"" + ready + "\"", "", process_)) return false;
    for (int i = 0; i < 500; ++i) {
        if (GetFileAttributesA(ready.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileA(ready.c_str());
            return true;
        }
        // Also the pause between two looks: 500 rounds of 20 ms give the holder about 10 seconds.
        if (WaitForSingleObject(process_.Handle, 20) == WAIT_OBJECT_0) break;  // it could not open the file
    }
    End();
    return false;
}

void FileHolder::End()
{
    // Lets the destructor follow an explicit End, and Hold call End with nothing held.
    if (process_.Handle == nullptr) return;
    TerminateProcess(process_.Handle, 0);
    // The file is free only once the process has gone.
    WaitForSingleObject(process_.Handle, 10000);
    CloseHandle(process_.Handle);
    process_ = {};
}

bool SimulateRestart()
{
    return RunCommand("wineboot.exe -r") == 0;
}

std::vector<std::string> LogItems(HWND mainWindow)
{
    for (const driver::Control& control : driver::ReadControls(mainWindow)) {
        if (_stricmp(control.ClassName.c_str(), "ListBox") == 0) return OtherProcessListBoxItems(control.Handle);
    }
    ADD_FAILURE() << "no output list";
    return {};
}

HWND ButtonOf(HWND mainWindow, const std::string& text)
{
    for (const driver::Control& control : driver::ReadControls(mainWindow)) {
        // The text is compared whole, with its & and in Big5, as in "套用(&A)".
        if (_stricmp(control.ClassName.c_str(), "Button") == 0 && control.Text == text) return control.Handle;
    }
    ADD_FAILURE() << "no button " << driver::Utf8FromBig5(text);
    return nullptr;
}

bool WaitUntilEnded(const driver::Process& process, DWORD timeoutMs)
{
    return process.Handle == nullptr || WaitForSingleObject(process.Handle, timeoutMs) == WAIT_OBJECT_0;
}
