// Paints the main window: the background (the class has no brush), the
// labels, which move down with the description pane, and the footer link.
#include <string>

#include "support/wide_calls_win32.h"
#include "ui/window_parts.h"

namespace {

constexpr char DescriptionLabel[] = "升級製作資訊:             ";
constexpr char OutputLabel[] = "升級作業輸出訊息:        ";
constexpr COLORREF LinkBlue = RGB(0, 0, 238);

void DrawLabel(HDC dc, int left, int top, std::string_view text)
{
    if (OnNtFamily()) {
        const std::wstring wide = WideFromText(text);
        TextOutW(dc, left, top, wide.data(), static_cast<int>(wide.size()));
        return;
    }
    TextOutA(dc, left, top, text.data(), static_cast<int>(text.size()));
}

// Selects a font when it was made; the context's own font stays otherwise.
void SelectFont(HDC dc, HFONT font)
{
    if (font != nullptr) SelectObject(dc, font);
}

}  // namespace

void OnPaint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr) return;
    if (paint.fErase) FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));

    const WindowFonts& fonts = Fonts();
    HGDIOBJ originalFont = GetCurrentObject(dc, OBJ_FONT);
    SelectFont(dc, fonts.Label);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);

    const bool withDescription = !GetControlText(Controls().DescriptionPane).empty();
    const int s = withDescription ? DescriptionShift : 0;
    DrawLabel(dc, 15, s + 12, FieldLabel);
    if (withDescription) DrawLabel(dc, 15, 4, DescriptionLabel);
    DrawLabel(dc, 15, s + 43, OutputLabel);

    SelectFont(dc, fonts.Footer);
    SetTextColor(dc, LinkBlue);
    DrawLabel(dc, FooterNameArea().Left, 347, FooterName());
    DrawLabel(dc, FooterAddressArea().Left, 347, FooterAddress() + " ");

    SelectObject(dc, originalFont);
    EndPaint(window, &paint);
}
