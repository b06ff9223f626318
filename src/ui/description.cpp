// The description pane: the package's description text with its line breaks
// made into the multi-line field's CR CR LF, shown above the target field.
#include <array>

#include "support/text.h"
#include "support/wide_calls_win32.h"
#include "ui/window_parts.h"

namespace {

// The package marks a line break with byte 1 or a carriage return.
bool IsLineBreak(unsigned char byte) { return byte == 1 || byte == '\r'; }

// Bytes of the piece that starts at text: a line break, a double-byte
// character (its trail byte is never 0, 1 or CR in a sound text), or one byte.
size_t PieceLength(const unsigned char* text)
{
    if (IsLeadByte(text[0]) && text[1] != 0 && !IsLineBreak(text[1])) return 2;
    return 1;
}

}  // namespace

// Stops before a piece that would not fit with the zero byte, so a long
// description is cut whole character by whole character, never overflowing.
size_t FormatDescription(const char* text, std::span<char, DescriptionBufferSize> buffer)
{
    constexpr size_t room = DescriptionBufferSize - 1;  // the zero byte's place kept free
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t used = 0;
    while (*in != 0) {
        if (IsLineBreak(*in)) {
            if (used + 3 > room) break;
            buffer[used++] = '\r';
            buffer[used++] = '\r';
            buffer[used++] = '\n';
            ++in;
            continue;
        }
        const size_t length = PieceLength(in);
        if (used + length > room) break;
        for (size_t i = 0; i < length; ++i) buffer[used++] = static_cast<char>(*in++);
    }
    buffer[used] = 0;
    return used;
}

// Called once, while the package loads and before the window is shown.
void ShowDescription(const char* text)
{
    std::array<char, DescriptionBufferSize> buffer{};
    FormatDescription(text, buffer);
    HWND pane = Controls().DescriptionPane;
    (void)SendTextMessage(pane, WM_SETTEXT, 0, buffer.data());
    ShowWindow(pane, SW_SHOWNORMAL);
    LayoutControls(true);
}
