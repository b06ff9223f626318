// The vendor's name, link and title that a package's extension carries, or
// today's texts without them: what the footer draws and opens, and where.
#include <algorithm>
#include <string>

#include "ui/web_link.h"
#include "ui/window_parts.h"

namespace {

// Between the publisher's name and its link when the name is longer than
// the footer's first area.
constexpr int FooterGap = 16;

struct Footer {
    std::string Name = MakerSiteName;
    std::string Address = MakerWebAddress;
    LinkArea NameArea = SiteNameArea;
    LinkArea AddressArea = WebAddressArea;
};
Footer footer;

// The width in the footer's font, as the paint draws it.
int FooterTextWidth(std::string_view text)
{
    HWND window = MainWindowHandle();
    HDC dc = GetDC(window);
    if (dc == nullptr) return 0;
    HGDIOBJ original = Fonts().Footer != nullptr ? SelectObject(dc, Fonts().Footer) : nullptr;
    SIZE size{};
    GetTextExtentPointA(dc, text.data(), static_cast<int>(text.size()), &size);
    if (original != nullptr) SelectObject(dc, original);
    ReleaseDC(window, dc);
    return size.cx;
}

LinkArea AreaOf(int left, std::string_view text)
{
    return {left, left + std::max(FooterTextWidth(text), 1) - 1, SiteNameArea.Top, SiteNameArea.Bottom};
}

}  // namespace

void ShowBranding(const PackageExtension& extension)
{
    footer = Footer{};
    if (!extension.Title.empty()) SetWindowTextA(MainWindowHandle(), extension.Title.c_str());
    if (!extension.Publisher.empty()) {
        footer.Name = extension.Publisher;
        footer.Address = extension.PublisherLink;
        footer.NameArea = AreaOf(SiteNameArea.Left, footer.Name);
        footer.AddressArea =
            AreaOf(std::max(WebAddressArea.Left, footer.NameArea.Right + 1 + FooterGap), footer.Address);
    }
    InvalidateRect(MainWindowHandle(), nullptr, TRUE);
}

const std::string& FooterName() { return footer.Name; }
const std::string& FooterAddress() { return footer.Address; }
LinkArea FooterNameArea() { return footer.NameArea; }
LinkArea FooterAddressArea() { return footer.AddressArea; }
