// The window's fonts. They differ only in pitch and family (the target
// field's aside, made only where it is needed); a failed font is retried
// the next time a window is built.
#include "support/wide_calls_win32.h"
#include "ui/window_parts.h"

namespace {

HFONT MakeFont(BYTE pitchAndFamily)
{
    constexpr char Face[] = "細明體";
    if (OnNtFamily()) {
        return CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, PROOF_QUALITY, pitchAndFamily, WideFromText(Face).c_str());
    }
    return CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                       pitchAndFamily, Face);
}

// The target field and its label's measure take the system font, which is
// Chinese on a code page 950 system; elsewhere it holds no Chinese (the
// field's text would show as boxes and the label, measured too narrow,
// would be covered): there the system font as a code page 950 system has
// it, the same face and size in the Big5 character set. Null on a code
// page 950 system, and on 95/98/Me.
HFONT MakeFieldFont()
{
    LOGFONTW system{};
    if (!OnNtFamily() || GetACP() == 950 ||
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof system, &system) == 0) {
        return nullptr;
    }
    system.lfCharSet = CHINESEBIG5_CHARSET;
    return CreateFontIndirectW(&system);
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
    if (fonts.Field == nullptr) fonts.Field = MakeFieldFont();
    return fonts;
}

const WindowFonts& Fonts() { return fonts; }
