// The publisher, its link and the title; see branding_text.h.
#include "builder/inputs/branding_text.h"

#include "builder/inputs/description_text.h"
#include "builder/names/name_conversion.h"
#include "package/extension_format.h"

namespace {

// One line of text for the footer or the title bar, in Big5.
bool LineOf(const std::string& option, const std::string& utf8, int32_t limit, std::string& big5,
            std::string& error)
{
    if (!IsValidUtf8(utf8)) {
        error = option + ": not UTF-8 text";
        return false;
    }
    for (size_t i = 0; i < utf8.size(); ++i) {
        // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
        // be negative, fall below 0x20 and be refused as control characters.
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 || byte == 0x7F) {
            error = option + ": has a control character (a line break or a tab, say) at byte " +
                    std::to_string(i + 1) + "; it is one line of text";
            return false;
        }
    }
    if (!Utf8ToBig5(utf8, big5)) {
        error = option + ": has a character with no Big5 (code page 950) form" + WhereWithoutBig5(utf8);
        return false;
    }
    // The limit counts Big5 bytes, not characters: a Chinese character takes two, so five of them
    // use 10. It can only be checked after the conversion, so big5 is already filled when this
    // fails.
    if (big5.size() > static_cast<size_t>(limit)) {
        error = option + ": is " + std::to_string(big5.size()) + " bytes long in Big5; the limit is " +
                std::to_string(limit);
        return false;
    }
    return true;
}

}  // namespace

// Gives an empty string for an accepted link, else a phrase that the caller puts after the option
// and the link. IsPlainWebAddress alone decides; the checks after it only pick the wording, so a
// rule added there without a check here is reported as a bad host.
std::string WebAddressProblem(const std::string& link)
{
    if (IsPlainWebAddress(link)) return "";
    if (!link.starts_with("http://") && !link.starts_with("https://"))
        return "does not start with http:// or https://";
    if (link.size() > static_cast<size_t>(Extension::MaxPublisherLink))
        return "is " + std::to_string(link.size()) + " bytes long; the limit is " +
               std::to_string(Extension::MaxPublisherLink);
    // The first character outside the allowed set names the fault; when
    // there is none, the host is at fault.
    for (size_t i = 0; i < link.size(); ++i) {
        // Unsigned, so that a byte outside ASCII prints as a positive number: a link with "é" in
        // UTF-8 is reported as "byte 195", its first byte 0xC3.
        const auto byte = static_cast<unsigned char>(link[i]);
        if (IsWebAddressCharacter(link[i])) continue;
        const std::string shown = byte < 0x20 || byte >= 0x7F ? "byte " + std::to_string(byte)
                                  : byte == ' '               ? "a blank"
                                  : byte == '"'               ? "a quote (\")"
                                                              : "\"" + std::string(1, link[i]) + "\"";
        return "has " + shown + " at character " + std::to_string(i + 1) +
               "; a link may hold only letters, digits and - . _ ~ / ? # = + @ :";
    }
    return "its host is not letters, digits, - and . (with an optional :port) right after the scheme";
}

// The fields are filled one after another, so on false the extension may already hold a new
// publisher or title; PublisherLink is set only on success.
bool BrandingOf(const std::string& publisher, const std::string& link, const std::string& title,
                PackageExtension& extension, std::string& error)
{
    if (publisher.empty() != link.empty()) {
        error = publisher.empty() ? "--publisher-url needs --publisher: the footer shows the name and opens the link"
                                  : "--publisher needs --publisher-url: the footer shows the name and opens the link";
        return false;
    }
    if (!LineOf("--publisher", publisher, Extension::MaxPublisher, extension.Publisher, error)) return false;
    if (!LineOf("--title", title, Extension::MaxTitle, extension.Title, error)) return false;
    const std::string problem = WebAddressProblem(link);
    // An empty link goes with an empty publisher here, which is allowed, so whatever
    // WebAddressProblem says about it is ignored.
    if (!link.empty() && !problem.empty()) {
        error = "--publisher-url \"" + link + "\": " + problem;
        return false;
    }
    extension.PublisherLink = link;
    return true;
}
