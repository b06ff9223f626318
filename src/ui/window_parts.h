// What the main window's own files share and nobody else needs: the control
// handles as they are built, the fonts, the painted texts and the footer's
// link areas (drawn and clicked at the same places).
#pragma once

#include <windows.h>

#include <string>

#include "ui/main_window.h"

// Filled by BuildControls while the window is created.
MainControls& EditableControls();

// The fonts, made once and kept for the life of the process; a font
// that could not be made stays null and is not applied.
struct WindowFonts {
    HFONT Label = nullptr;
    HFONT Footer = nullptr;
    HFONT Button = nullptr;
    HFONT List = nullptr;
    HFONT Pane = nullptr;
    HFONT Field = nullptr;  // only where the system font holds no Chinese
};
// Makes the fonts not made yet; Fonts() only reads them.
const WindowFonts& MakeWindowFonts();
const WindowFonts& Fonts();

// WM_CREATE: the controls, their fonts, the log's list and the first layout.
void BuildControls(HWND window, HINSTANCE instance);
// WM_PAINT: background, labels and footer.
void OnPaint(HWND window);

// The field label; its width decides where the field starts.
inline constexpr char FieldLabel[] = "套用到:  ";
// Downward shift of the field, Browse and the list while the pane is shown.
inline constexpr int DescriptionShift = 150;

// Footer link areas in client coordinates, bounds inclusive.
struct LinkArea {
    int Left, Right, Top, Bottom;
    constexpr bool Contains(int x, int y) const
    {
        return x >= Left && x <= Right && y >= Top && y <= Bottom;
    }
};
inline constexpr LinkArea SiteNameArea{137, 243, 349, 361};
inline constexpr LinkArea WebAddressArea{275, 429, 349, 361};

// The footer as ShowBranding left it: the publisher's name and link and
// their areas, or the maker's and the two areas above.
const std::string& FooterName();
const std::string& FooterAddress();
LinkArea FooterNameArea();
LinkArea FooterAddressArea();
