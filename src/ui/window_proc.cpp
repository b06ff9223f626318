// The main window's procedure: one small handler per message. While an
// apply run is busy the window is re-entered from its message drains, so
// every command checks the busy flag; only the close request and the
// footer link still act then.
#include <iterator>

#include "base/session.h"
#include "support/wide_calls_win32.h"
#include "ui/web_link.h"
#include "ui/window_parts.h"

namespace {

constexpr char CloseQuestion[] = "確定結束並停止正在進行的作業嗎 ?!     ";
constexpr char CloseCaption[] = "確認   ";

// The handles must be known before the controls exist: the layout measures
// text on the window's device context.
void OnCreate(HWND window, const CREATESTRUCTA& create)
{
    SetMainWindowHandle(window);
    BuildControls(window, create.hInstance);
}

// Busy: the run stops at its next check of the abort flag, never here.
void OnClose(HWND window)
{
    if (!Session.BusyFlag) {
        DestroyWindow(window);
        return;
    }
    if (ShowMessageBox(window, CloseQuestion, CloseCaption, MB_YESNO | MB_ICONWARNING) == IDYES) {
        Session.AbortFlag = true;
    }
}

void OnDestroy() { PostQuitMessage(0); }

// One cursor for the whole window, controls included.
void OnSetCursor()
{
    SetCursor(LoadCursorA(nullptr, Session.BusyFlag ? IDC_WAIT : IDC_ARROW));
}

// Alt with a lower-case letter clicks its button, even a hidden or disabled one.
void OnSysChar(HWND window, WPARAM character)
{
    if (Session.BusyFlag) return;
    HWND button = nullptr;
    switch (character) {
    case 'a': button = Controls().Apply; break;
    case 'b': button = Controls().Browse; break;
    case 'e': button = Controls().Exit; break;
    default: return;
    }
    SendMessageA(window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(button));
}

// Tab and Shift+Tab move the focus through the controls a person works with,
// top to bottom, skipping hidden and disabled ones.
void OnTab()
{
    const MainControls& c = Controls();
    const HWND order[] = {c.DescriptionPane, c.TargetField, c.Browse, c.Apply, c.Exit};
    constexpr int count = static_cast<int>(std::size(order));
    const bool backwards = GetKeyState(VK_SHIFT) < 0;
    const HWND focus = GetFocus();
    int at = backwards ? 0 : count - 1;  // from nowhere: the first (or last) in order
    for (int i = 0; i < count; ++i) {
        if (order[i] == focus) at = i;
    }
    for (int step = 1; step <= count; ++step) {
        const HWND next = order[(at + (backwards ? count - step : step)) % count];
        if (!IsWindowVisible(next) || !IsWindowEnabled(next)) continue;
        SetFocus(next);
        if (next == c.TargetField) SendMessageA(next, EM_SETSEL, 0, -1);
        return;
    }
}

void OnCommand(HWND window, HWND control)
{
    if (Session.BusyFlag || control == nullptr) return;
    const MainControls& c = Controls();
    if (control == c.Exit) {
        DestroyWindow(window);
    } else if (control == c.Browse) {
        BrowseAction();
    } else if (control == c.Apply) {
        const std::string targetText = GetControlText(c.TargetField);
        if (!targetText.empty()) (void)ApplyAction(targetText);
    }
}

// The link works busy or idle.
void OnLeftButtonDown(LPARAM position)
{
    const int x = LOWORD(position);
    const int y = HIWORD(position);
    if (FooterNameArea().Contains(x, y) || FooterAddressArea().Contains(x, y)) {
        OpenWebLink(FooterAddress());
    }
}

}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: OnCreate(window, *reinterpret_cast<const CREATESTRUCTA*>(lParam)); return 0;
    case WM_PAINT: OnPaint(window); return 0;
    case WM_CLOSE: OnClose(window); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_SETCURSOR: OnSetCursor(); return TRUE;
    case WM_SYSCHAR: OnSysChar(window, wParam); return 0;
    case WM_KEYDOWN:
        if (wParam != VK_TAB) break;
        OnTab();
        return 0;
    case WM_COMMAND: OnCommand(window, reinterpret_cast<HWND>(lParam)); return 0;
    case WM_LBUTTONDOWN: OnLeftButtonDown(lParam); return 0;
    default: break;
    }
    // The class is a wide one on the NT family (window_class.cpp).
    if (OnNtFamily()) return DefWindowProcW(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}
