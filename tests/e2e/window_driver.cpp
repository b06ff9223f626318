// The window driver's calls over the Win32 interface, working across
// processes (all messages are posted or sent to the other process's windows).
#include "tests/e2e/window_driver.h"

namespace driver {

namespace {

// Carries the search terms into the EnumWindows callback and its result back out. Found must start
// as null, because it is written only on a match.
struct FindData {
    DWORD ProcessId;
    const char* ClassName;
    bool MustBeVisible;
    HWND Found;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM param)
{
    auto* data = reinterpret_cast<FindData*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != data->ProcessId)
        return TRUE;
    // ClassOf returns a std::string, so this compares the characters, case included, and not the
    // pointers.
    if (ClassOf(window) != data->ClassName)
        return TRUE;
    if (data->MustBeVisible && !IsWindowVisible(window))
        return TRUE;
    data->Found = window;
    // FALSE ends the enumeration at the first match. EnumWindows then returns FALSE as well, so
    // its result cannot tell a find from a failure; Found does.
    return FALSE;
}

// Polls every 20 ms and looks before it checks the time, so even a time-out of 0 gets one look.
HWND WaitForWindow(DWORD processId, const char* className, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND found = FindProcessWindow(processId, className, true))
            return found;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        if (GetTickCount() - start > timeoutMs)
            return nullptr;
        Sleep(20);
    }
}

}  // namespace

bool Launch(const std::string& commandLine, const std::string& folder, Process& process)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessA takes a writable command line, hence the copy. With no separate program name
    // given, the program is parsed from this line, so a path with spaces needs quotes.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        process.LaunchError = GetLastError();
        return false;
    }
    // Only the process handle is kept. The caller's Process owns it from here until WaitForExit or
    // Kill closes it.
    CloseHandle(info.hThread);
    process.Handle = info.hProcess;
    process.Id = info.dwProcessId;
    return true;
}

int WaitForExit(Process& process, DWORD timeoutMs)
{
    // Also the case after a failed Launch on a fresh Process, or after an earlier WaitForExit or
    // Kill.
    if (!process.Handle)
        return -1;
    int code = -1;
    if (WaitForSingleObject(process.Handle, timeoutMs) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        if (GetExitCodeProcess(process.Handle, &exitCode))
            code = static_cast<int>(exitCode);
    } else {
        // The 254 is not reported: code is still -1, which is how the caller learns of the
        // time-out.
        TerminateProcess(process.Handle, 254);
        // TerminateProcess only starts the ending, so wait up to five seconds for the process to
        // be really gone.
        WaitForSingleObject(process.Handle, 5000);
    }
    CloseHandle(process.Handle);
    // A cleared handle makes a later Kill or WaitForExit return at once instead of using a closed
    // handle.
    process.Handle = nullptr;
    return code;
}

void Kill(Process& process)
{
    if (!process.Handle)
        return;
    TerminateProcess(process.Handle, 254);
    WaitForSingleObject(process.Handle, 5000);
    CloseHandle(process.Handle);
    process.Handle = nullptr;
}

HWND FindProcessWindow(DWORD processId, const char* className, bool mustBeVisible)
{
    FindData data{processId, className, mustBeVisible, nullptr};
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&data));
    return data.Found;
}

HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs)
{
    // "#32770" is the system's class for all standard dialogs, so any visible dialog of the
    // process matches, not just a message box.
    return WaitForWindow(processId, "#32770", timeoutMs);
}

HWND WaitForMainWindow(DWORD processId, DWORD timeoutMs)
{
    return WaitForWindow(processId, "Vexlund GUI", timeoutMs);
}

std::string ClassOf(HWND window)
{
    char name[256] = {};
    const int length = GetClassNameA(window, name, sizeof name);
    return std::string(name, length > 0 ? static_cast<size_t>(length) : 0);
}

std::vector<Control> ReadControls(HWND parent)
{
    std::vector<Control> controls;
    // GW_CHILD and GW_HWNDNEXT give the children in z order, which is the
    // order of creation for controls that were never brought to the top.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        Control control;
        control.Handle = child;
        control.ClassName = ClassOf(child);
        control.Text = WindowText(child);
        control.Style = GetWindowLongA(child, GWL_STYLE);
        control.ExStyle = GetWindowLongA(child, GWL_EXSTYLE);
        control.Enabled = IsWindowEnabled(child) != FALSE;
        // Reads the control's own style bit. IsWindowVisible would also report false whenever the
        // parent is hidden.
        control.Visible = (control.Style & WS_VISIBLE) != 0;
        GetWindowRect(child, &control.Rect);
        // Treats the rectangle as two points, moving both from screen to client coordinates. With
        // the parent's client area at (100, 200), a corner at (619, 545) becomes (519, 345).
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&control.Rect), 2);
        controls.push_back(control);
    }
    return controls;
}

MessageBoxInfo ReadMessageBox(HWND box)
{
    MessageBoxInfo info;
    info.Caption = WindowText(box);
    if (HWND text = GetDlgItem(box, 0xFFFF))
        info.Text = WindowText(text);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == "Button")
            info.Buttons.push_back(GetDlgCtrlID(child));
    }
    return info;
}

bool AnswerMessageBox(HWND box, int buttonId)
{
    HWND button = GetDlgItem(box, buttonId);
    if (!button)
        return false;
    // Posted, so this call does not block while the other process handles the click; the wait
    // below confirms that the box closed.
    PostMessageA(button, BM_CLICK, 0, 0);
    return WaitForWindowGone(box);
}

bool WaitForIdle(HWND mainWindow, DWORD timeoutMs)
{
    // Idle after a run: the Exit button is enabled and reads 結束(&E), and
    // the log holds the run's lines (the list is empty before the first run,
    // which also begins with an idle state). Seen twice in a row, so that a
    // state between two steps of a run is not taken for the end.
    const DWORD start = GetTickCount();
    int seen = 0;
    for (;;) {
        HWND exitButton = GetWindow(mainWindow, GW_CHILD);
        HWND list = FindWindowExA(mainWindow, nullptr, "ListBox", nullptr);
        const bool idle = exitButton && IsWindowEnabled(exitButton) && WindowText(exitButton) == "結束(&E)" &&
                          list && SendMessageA(list, LB_GETCOUNT, 0, 0) > 0;
        // One reading that is not idle starts the count over: idle, busy, idle, idle counts 1, 0,
        // 1, 2 and succeeds at the fourth.
        seen = idle ? seen + 1 : 0;
        if (seen >= 2)
            return true;
        // A window that has closed can no longer become idle, so give up without using the rest of
        // the time.
        if (!IsWindow(mainWindow) || GetTickCount() - start > timeoutMs)
            return false;
        Sleep(50);
    }
}

bool WaitForWindowGone(HWND window, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // A null handle is not a window, so it counts as gone at once.
    while (IsWindow(window)) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

void ClickAt(HWND window, int x, int y)
{
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    // The key state is 0 here because the button is no longer down once it is released.
    PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void SendAltKey(HWND window, char letter)
{
    // The cast through unsigned char keeps bytes above 0x7F from being sign-extended. Bit 29 says
    // that Alt is held. The letter's case is passed on unchanged.
    PostMessageA(window, WM_SYSCHAR, static_cast<WPARAM>(static_cast<unsigned char>(letter)), 1 << 29);
}

void RequestClose(HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }

// GetFocus sees only the calling thread's own input queue, so the focus in another process is read
// through GetGUIThreadInfo, which fails unless cbSize is set.
HWND FocusedControl(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// Focus is looked up once, and both messages go to that control. Since they are only posted, a
// caller must wait for the focus to move before pressing the next key.
void PressKey(HWND window, UINT virtualKey, bool alt)
{
    HWND target = FocusedControl(window);
    if (target == nullptr) target = window;
    const LPARAM scanCode = static_cast<LPARAM>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)) << 16;
    const LPARAM context = alt ? LPARAM{1} << 29 : 0;
    // Bit 30 means the key was down before and bit 31 that it is being released. Tab, scan code
    // 0x0F, is sent as 0x000F0001 and then 0xC00F0001.
    const LPARAM released = (LPARAM{1} << 30) | (LPARAM{1} << 31);
    PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, 1 | scanCode | context);
    PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, virtualKey, 1 | scanCode | context | released);
}

std::string Utf8FromBig5(const std::string& text)
{
    if (text.empty())
        return {};
    // Converts by way of UTF-16, with both buffers sized for the worst case: a Big5 byte yields at
    // most one unit here, and a unit at most three UTF-8 bytes.
    std::wstring wide(text.size() * 2 + 1, L'\0');
    const int wideLength = MultiByteToWideChar(950, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                               static_cast<int>(wide.size()));
    std::string utf8(static_cast<size_t>(wideLength) * 4 + 1, '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(),
                                          static_cast<int>(utf8.size()), nullptr, nullptr);
    // Cuts the oversized buffer to the bytes written; a failed conversion gives an empty string.
    utf8.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    return utf8;
}

}  // namespace driver
