// Opens a web address with the browser registered for ".htm" documents, or
// asks the user to open it by hand when that cannot be done.
#include "ui/web_link.h"

#include <windows.h>

#include <array>
#include <optional>
#include <string>

#include "package/package_extension.h"
#include "support/handles_win32.h"
#include "support/text.h"
#include "support/wide_calls_win32.h"

namespace {

constexpr DWORD RegistryTextSize = 301;
constexpr char ManualOpenText[] = "無法自動啟動系統瀏覽器，請自行加以啟動並輸入 \"";
constexpr char ManualOpenPad[] = "                               ";  // 31 blanks
constexpr char ManualOpenEnd[] = "\"          ";  // quote, 10 blanks

// The default value of a key under HKEY_CLASSES_ROOT, as text up to its
// first zero byte whatever its type; none when the key or value cannot be
// read or the value does not fit the buffer.
std::optional<std::string> ReadClassesText(const std::string& path)
{
    ScopedKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::array<char, RegistryTextSize> buffer{};
    DWORD size = RegistryTextSize;
    if (RegQueryValueExA(key.Get(), "", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return TextFromBytes(buffer.data(), buffer.size());
}

// Every "%1" becomes the address; without one the address is appended.
std::string BuildOpenCommand(std::string_view command, std::string_view address)
{
    std::string line;
    bool replaced = false;
    for (size_t i = 0; i < command.size(); ++i) {
        if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == '1') {
            line += address;
            replaced = true;
            ++i;
        } else {
            line += command[i];
        }
    }
    if (!replaced) {
        line += ' ';
        line += address;
    }
    return line;
}

bool StartBrowser(std::string_view address)
{
    const std::optional<std::string> documentClass = ReadClassesText(".htm");
    if (!documentClass || documentClass->empty()) return false;
    const std::optional<std::string> command =
        ReadClassesText(*documentClass + "\\shell\\open\\command");
    if (!command) return false;
    const std::string line = BuildOpenCommand(*command, address);
    return WinExec(line.c_str(), SW_SHOW) >= 32;
}

}  // namespace

void OpenWebLink(std::string_view address)
{
    // The address goes into a command line: one that is not plain (the
    // loader refuses a package with such a link) is never opened or shown.
    if (!IsPlainWebAddress(address)) return;
    if (StartBrowser(address)) return;
    std::string text = ManualOpenText;
    text += ManualOpenPad;
    text += address;
    text += ManualOpenEnd;
    (void)ShowMessageBox(nullptr, text, "資訊", MB_OK);
}
