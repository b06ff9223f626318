// The description pane: the package's description text with its line breaks
// made into the multi-line field's CR CR LF, shown above the target field;
// text block 2, or the whole text that the package's extension carries.
#include <array>
#include <string>
#include <vector>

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

// Stops before a piece that would not fit with the zero byte, so a long
// description is cut whole character by whole character, never overflowing.
size_t FormatInto(const char* text, std::span<char> buffer)
{
    const size_t room = buffer.size() - 1;  // the zero byte's place kept free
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

void FillPane(const char* formatted)
{
    HWND pane = Controls().DescriptionPane;
    (void)SendTextMessage(pane, WM_SETTEXT, 0, formatted);
    ShowWindow(pane, SW_SHOWNORMAL);
    LayoutControls(true);
}

}  // namespace

size_t FormatDescription(const char* text, std::span<char, DescriptionBufferSize> buffer)
{
    return FormatInto(text, buffer);
}

// Called once, while the package loads and before the window is shown.
void ShowDescription(const char* text)
{
    std::array<char, DescriptionBufferSize> buffer{};
    FormatDescription(text, buffer);
    FillPane(buffer.data());
}

void ShowLongDescription(const std::string& text)
{
    std::vector<char> buffer(LongDescriptionBufferSize);
    FormatInto(text.c_str(), buffer);
    FillPane(buffer.data());
}
