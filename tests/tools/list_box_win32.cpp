// Reading a list box's items; see list_box_win32.h.
#include "tests/tools/list_box_win32.h"

// Collects the texts of a list box in index order by asking for the count and then fetching item
// after item. Within the process the buffer is sized from each item's length; across processes a
// fixed UTF-16 buffer is filled and converted to code page 950. When the count comes back as an
// error it is negative, so the loops do not run and the result is empty.
std::vector<std::string> ListBoxItems(HWND list)
{
    std::vector<std::string> items;
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // One byte more for the zero that LB_GETTEXT writes; the resize below takes it off again.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        items.push_back(text);
    }
    return items;
}

std::vector<std::string> OtherProcessListBoxItems(HWND list)
{
    std::vector<std::string> items;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t wide[2048] = {};
        const LRESULT length = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
        std::string item;
        // An empty item, or one that fails to read, is still added as an empty text, so positions
        // in the result match the list's indexes.
        if (length > 0) {
            // Code page 950 needs at most two bytes for a UTF-16 unit, so 4096 bytes hold all that
            // 2048 units can give.
            char narrow[4096] = {};
            const int bytes = WideCharToMultiByte(950, 0, wide, static_cast<int>(length), narrow, sizeof narrow,
                                                  nullptr, nullptr);
            item.assign(narrow, bytes > 0 ? static_cast<size_t>(bytes) : 0);
        }
        items.push_back(item);
    }
    return items;
}
