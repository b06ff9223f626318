// The main window: class, creation, controls, layout, busy state and the two
// user actions. The only window of the program.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "app/result_code.h"

inline constexpr char MainWindowClass[] = "Vexlund GUI";

// The child controls, in their creation order.
struct MainControls {
    HWND Exit = nullptr;
    HWND Apply = nullptr;
    HWND Browse = nullptr;
    HWND TargetField = nullptr;
    HWND DescriptionPane = nullptr;
    HWND OutputList = nullptr;
};

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Registers "Vexlund GUI" and creates the window hidden, centred; null on failure.
[[nodiscard]] bool RegisterMainWindowClass(HINSTANCE instance);
HWND CreateMainWindow(HINSTANCE instance);
HWND MainWindowHandle();
const MainControls& Controls();

// Drops a leading ".\" (two bytes), sets the text, drains messages.
void SetControlText(HWND control, std::string_view text);
std::string GetControlText(HWND control);  // at most 997 bytes
enum class BusyState { Idle, Busy };
void SetBusy(BusyState state);
int TextWidth(std::string_view text);
void LayoutControls(bool withDescription);
// Fills and shows the description pane (Big5, zero-terminated).
void ShowDescription(const char* text);
// Runs one apply run from State.TargetText; also the first run at start-up.
ResultCode ApplyAction();
void BrowseAction();
