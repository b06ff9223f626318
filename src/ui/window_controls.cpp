// Builds the main window's child controls. Every control has id 0: commands
// are told apart by the control's handle.
#include "messages/output_log.h"
#include "support/wide_calls_win32.h"
#include "ui/window_parts.h"

namespace {

HWND MakeControl(HWND window, HINSTANCE instance, DWORD exStyle, const char* className,
                 const char* text, DWORD style, int left, int top, int width, int height)
{
    if (OnNtFamily()) {
        return CreateWindowExW(exStyle, WideFromText(className).c_str(),
                               text == nullptr ? nullptr : WideFromText(text).c_str(), style, left, top, width,
                               height, window, nullptr, instance, nullptr);
    }
    return CreateWindowExA(exStyle, className, text, style, left, top, width, height, window,
                           nullptr, instance, nullptr);
}

void ApplyFont(HWND control, HFONT font)
{
    if (font != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

}  // namespace

void BuildControls(HWND window, HINSTANCE instance)
{
    const WindowFonts& fonts = MakeWindowFonts();
    MainControls& c = EditableControls();

    constexpr DWORD button = WS_CHILD | WS_VISIBLE | BS_CENTER;
    c.Exit = MakeControl(window, instance, 0, "BUTTON", " 取消  ", button, 519, 345, 65, 25);
    c.Apply = MakeControl(window, instance, 0, "BUTTON", "套用(&A)", button, 449, 345, 65, 25);
    // Browse, the field and the list are placed by LayoutControls.
    c.Browse = MakeControl(window, instance, 0, "BUTTON", "瀏覽(&B)", button, 0, 0, 0, 0);
    ApplyFont(c.Browse, fonts.Button);
    ApplyFont(c.Apply, fonts.Button);
    ApplyFont(c.Exit, fonts.Button);

    // No ES_AUTOHSCROLL: typing stops at the field's visible width.
    c.TargetField = MakeControl(window, instance, WS_EX_CLIENTEDGE, "EDIT", "",
                                WS_CHILD | WS_VISIBLE, 0, 0, 0, 0);
    // Hidden until a description arrives.
    c.DescriptionPane = MakeControl(window, instance, WS_EX_CLIENTEDGE, "EDIT", "",
                                    WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                    10, 25, 575, 125);
    c.OutputList = MakeControl(window, instance, WS_EX_CLIENTEDGE, "LISTBOX", nullptr,
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL,
                               0, 0, 0, 0);
    ApplyFont(c.TargetField, fonts.Field);
    ApplyFont(c.OutputList, fonts.List);
    ApplyFont(c.DescriptionPane, fonts.Pane);

    AttachOutputLog(c.OutputList);
    LayoutControls(false);
}
