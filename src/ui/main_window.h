// The main window: class, creation, controls, layout, busy state and the two
// user actions. The only window of the program.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

#include "base/result_code.h"
#include "package/loader.h"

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
void SetMainWindowHandle(HWND window);
const MainControls& Controls();

// Drops a leading ".\" (two bytes), sets the text, drains messages.
void SetControlText(HWND control, std::string_view text);
std::string GetControlText(HWND control);  // at most 997 bytes
enum class BusyState { Idle, Busy };
void SetBusy(BusyState state);
int TextWidth(std::string_view text);
// In the font given, or a fresh context's where it is none.
int TextWidth(std::string_view text, HFONT font);
void LayoutControls(bool withDescription);
// Fills and shows the description pane (Big5, zero-terminated).
void ShowDescription(const char* text);
// The pane's copy of the description: byte 1 and CR become CR CR LF. Stops
// before a character or line break that would not fit with the zero byte;
// returns the bytes written before that zero.
inline constexpr size_t DescriptionBufferSize = 2004;
size_t FormatDescription(const char* text, std::span<char, DescriptionBufferSize> buffer);
// The same for the extension's whole description (0x01 line breaks), in a
// buffer that 95/98/Me's edit control still takes whole (under 64 KiB).
inline constexpr size_t LongDescriptionBufferSize = 65535;
void ShowLongDescription(const std::string& text);
// The package's title in the title bar and its publisher with the link in
// the footer; without them, the program's own texts.
void ShowBranding(const PackageExtension& extension);
// The package that Apply applies, kept with the main window; it must outlive
// the window.
void SetPackageToApply(const LoadedPackage* package);
// Runs one apply run on the folder that targetText names (the field's text,
// or at start-up the command line's).
ResultCode ApplyAction(const std::string& targetText);
void BrowseAction();
// The open-file dialog's starting name made from the field text: "." becomes
// ".\.", a trailing separator gains ".", and the result is cut at a character
// boundary to what the buffer holds with its zero byte.
inline constexpr size_t BrowseNameSize = 250;
void PrepareBrowseName(std::string_view fieldText, std::span<char, BrowseNameSize> buffer);
