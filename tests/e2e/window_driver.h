// Drives the applier from another process, as a person would: starts it,
// finds its main window and message boxes, reads their controls and texts,
// clicks, sends shortcuts and the close request, and collects the exit code.
// All texts are Big5 bytes, as the applier shows them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Its list boxes are read with OtherProcessListBoxItems, its texts with
// WindowText.
#include "tests/tools/list_box_win32.h"
#include "tests/tools/window_text_win32.h"

namespace driver {

struct Process {
    HANDLE Handle = nullptr;
    DWORD Id = 0;
    DWORD LaunchError = 0;  // the system's error when Launch failed
};

// Starts commandLine (program path first) in folder (empty: ours).
bool Launch(const std::string& commandLine, const std::string& folder, Process& process);
// Waits for the exit and returns the exit code; -1 on time-out (the process
// is then terminated). Closes the handle.
int WaitForExit(Process& process, DWORD timeoutMs = 20000);
// Ends a process we started that is still running.
void Kill(Process& process);

struct Control {
    HWND Handle = nullptr;
    std::string ClassName;
    std::string Text;
    LONG Style = 0;
    LONG ExStyle = 0;
    bool Enabled = false;
    bool Visible = false;
    RECT Rect{};  // in the parent's client coordinates
};

// Message boxes ("#32770") and the main window ("Vexlund GUI") of a process.
HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs = 10000);
HWND WaitForMainWindow(DWORD processId, DWORD timeoutMs = 10000);
// A top-level window of the process of the given class that is visible; null if none.
HWND FindProcessWindow(DWORD processId, const char* className, bool mustBeVisible);

std::string ClassOf(HWND window);
std::vector<Control> ReadControls(HWND parent);  // children in creation (z) order

struct MessageBoxInfo {
    std::string Caption;
    std::string Text;
    std::vector<int> Buttons;  // control ids of its buttons: IDOK 1, IDYES 6, IDNO 7 ...
};
MessageBoxInfo ReadMessageBox(HWND box);
// Answers a message box with the button of the given id (posted BM_CLICK).
bool AnswerMessageBox(HWND box, int buttonId);
// Waits until the main window is idle after a run: its Exit button (the
// first control) is enabled and reads "結束(&E)", and the log is not empty.
bool WaitForIdle(HWND mainWindow, DWORD timeoutMs = 20000);
// Waits until the window is gone.
bool WaitForWindowGone(HWND window, DWORD timeoutMs = 10000);

void Click(HWND button);                  // posted BM_CLICK
// A left click at a point of the window's client area (posted button down
// and up), as on the footer's link.
void ClickAt(HWND window, int x, int y);
void SendAltKey(HWND window, char letter);  // posted WM_SYSCHAR
void RequestClose(HWND window);           // posted WM_CLOSE
// The control of the window's thread that has the keyboard focus; null if none.
HWND FocusedControl(HWND window);
// A key press as the system delivers it: to the control with the focus
// (the window itself when none has it), WM_SYSKEYDOWN with Alt held,
// WM_KEYDOWN otherwise, and the release after it. The program's own message
// loop makes the character messages. virtualKey: 'A'..'Z', VK_TAB, ...
void PressKey(HWND window, UINT virtualKey, bool alt);

// Big5 bytes to UTF-8, for readable reports.
std::string Utf8FromBig5(const std::string& text);

}  // namespace driver
