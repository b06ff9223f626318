// The window's five fonts. They differ only in pitch and family; a failed
// font is retried the next time a window is built.
#include "ui/window_parts.h"

namespace {

HFONT MakeFont(BYTE pitchAndFamily)
{
    return CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                       pitchAndFamily, "細明體");
}

void MakeOnce(HFONT& font, BYTE pitchAndFamily)
{
    if (font == nullptr) font = MakeFont(pitchAndFamily);
}

WindowFonts fonts;

}  // namespace

const WindowFonts& MakeWindowFonts()
{
    MakeOnce(fonts.Label, VARIABLE_PITCH | FF_SWISS);
    MakeOnce(fonts.Footer, VARIABLE_PITCH | FF_SWISS);
    MakeOnce(fonts.Button, VARIABLE_PITCH | FF_SWISS);
    MakeOnce(fonts.List, VARIABLE_PITCH | FF_MODERN);
    MakeOnce(fonts.Pane, FIXED_PITCH | FF_MODERN);
    return fonts;
}

const WindowFonts& Fonts() { return fonts; }
