// The Browse action: the user picks an existing file of the installation
// with the system's open-file dialog; the folder is taken from it later.
#include <array>
#include <cstddef>
#include <string>

#include <windows.h>
#include <commdlg.h>

#include "support/text.h"
#include "support/wide_calls_win32.h"
#include "ui/main_window.h"

namespace {

#if !defined(_WIN64)
// The record of the 76-byte layout, without the later extension fields.
static_assert(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == 76);
#endif

constexpr char DialogTitle[] = "選擇要到套用升級的目標:         ";

// The longest prefix of text that fits in limit bytes without splitting a
// double-byte character.
size_t WholeCharacterPrefix(std::string_view text, size_t limit)
{
    size_t end = 0;
    while (end < text.size()) {
        const size_t length = CharacterLength(text, end, IsLeadByte);
        if (end + length > limit) break;
        end += length;
    }
    return end;
}

}  // namespace

// A folder given as "." or with a trailing separator gets a point as its
// file name, so the dialog opens in that folder. The separator test follows
// the code page: a Big5 trail byte 0x5C is not a backslash.
void PrepareBrowseName(std::string_view fieldText, std::span<char, BrowseNameSize> buffer)
{
    std::string name(fieldText == "." ? ".\\" : fieldText);
    if (!name.empty() && name.back() == '\\' && LastSeparator(name) == name.size() - 1) {
        name += '.';
    }
    // A longer text is cut rather than written past the buffer.
    const size_t kept = WholeCharacterPrefix(name, BrowseNameSize - 1);
    CopyToBuffer(buffer.data(), std::string_view(name).substr(0, kept));
}

namespace {

// The dialog's wide form, for the NT family: the name it starts from and
// the one picked, as the applier's text; false when it was cancelled.
bool PickFileWide(HWND window, std::string& name)
{
    std::wstring fileName = WideFromText(name);
    fileName.resize(MAX_PATH, L'\0');
    const std::wstring title = WideFromText(DialogTitle);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    dialog.hwndOwner = window;
    dialog.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    dialog.lpstrFile = fileName.data();
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&dialog)) return false;
    name = TextFromWide(fileName.c_str());
    return true;
}

}  // namespace

void BrowseAction()
{
    const MainControls& c = Controls();
    std::array<char, BrowseNameSize> fileName{};
    PrepareBrowseName(GetControlText(c.TargetField), fileName);

    HWND window = MainWindowHandle();
    if (OnNtFamily()) {
        std::string name = TextFromBytes(fileName.data(), fileName.size());
        if (PickFileWide(window, name)) SetControlText(c.TargetField, name);
        SetBusy(BusyState::Idle);
        return;
    }
    OPENFILENAMEA dialog{};
    // The size of the record without the later extension fields, as this
    // build lays it out (76 bytes on 32-bit).
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    dialog.hwndOwner = window;
    dialog.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    dialog.lpstrFile = fileName.data();
    dialog.nMaxFile = BrowseNameSize;
    dialog.lpstrTitle = DialogTitle;
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (GetOpenFileNameA(&dialog)) {
        SetControlText(c.TargetField, TextFromBytes(fileName.data(), fileName.size()));
    }
    // Confirmed or not: re-evaluate the Apply button.
    SetBusy(BusyState::Idle);
}
