// The vendor's name, link and title that a package's extension carries, or
// today's texts without them: what the footer draws and opens, and where.
#include <algorithm>
#include <string>

#include "support/wide_calls_win32.h"
#include "ui/web_link.h"
#include "ui/window_parts.h"

namespace {

// Between the publisher's name and its link when the name is longer than
// the footer's first area; the footer ends before the Apply button and,
// moved left to get there, starts no further left than the labels.
constexpr int FooterGap = 16;
constexpr int FooterRight = 440;
constexpr int FooterMargin = 15;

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
    return TextWidth(text, Fonts().Footer);
}

LinkArea AreaOf(int left, int width)
{
    return {left, left + width - 1, SiteNameArea.Top, SiteNameArea.Bottom};
}

// The name where the maker's starts and the link where its starts, or
// behind the name; both moved left as far as the line needs to end before
// the buttons (a link too long for that runs under them).
void LayOutFooter()
{
    const int nameWidth = std::max(FooterTextWidth(footer.Name), 1);
    const int addressWidth = std::max(FooterTextWidth(footer.Address), 1);
    int left = SiteNameArea.Left;
    int addressLeft = std::max(WebAddressArea.Left, left + nameWidth + FooterGap);
    const int shift = std::clamp(addressLeft + addressWidth - FooterRight, 0, left - FooterMargin);
    left -= shift;
    addressLeft -= shift;
    footer.NameArea = AreaOf(left, nameWidth);
    footer.AddressArea = AreaOf(addressLeft, addressWidth);
}

}  // namespace

void ShowBranding(const PackageExtension& extension)
{
    footer = Footer{};
    if (!extension.Title.empty()) (void)SendTextMessage(MainWindowHandle(), WM_SETTEXT, 0, extension.Title);
    if (!extension.Publisher.empty()) {
        footer.Name = extension.Publisher;
        footer.Address = extension.PublisherLink;
        LayOutFooter();
    }
    InvalidateRect(MainWindowHandle(), nullptr, TRUE);
}

const std::string& FooterName() { return footer.Name; }
const std::string& FooterAddress() { return footer.Address; }
LinkArea FooterNameArea() { return footer.NameArea; }
LinkArea FooterAddressArea() { return footer.AddressArea; }
