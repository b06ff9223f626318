// The extension area's reading, writing and rules; see package_extension.h.
#include "package/package_extension.h"

#include "package/extension_format.h"
#include "support/big5.h"

namespace {

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHostCharacter(char c) { return IsAsciiLetterOrDigit(c) || c == '-' || c == '.'; }

// A host of letters, digits, "-" and "." (not empty, not starting with
// "." or "-"), then an optional ":" and one to five digits.
bool IsPlainHost(std::string_view host)
{
    const size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty() || name.front() == '.' || name.front() == '-') return false;
    for (const char c : name)
        if (!IsHostCharacter(c)) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (const char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

// Well-formed Big5 whose single bytes pass singleOk.
template <typename SingleTest>
bool IsBig5Of(std::string_view text, SingleTest singleOk)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (IsBig5LeadByte(byte)) {
            if (i + 1 >= text.size() || !IsBig5TrailByte(static_cast<unsigned char>(text[i + 1]))) return false;
            ++i;
        } else if (byte >= 0x80 || !singleOk(byte)) {
            return false;
        }
    }
    return true;
}

// A known field's bytes, checked by its own rule; false for one seen before.
bool TakeField(Extension::Tag tag, std::string_view bytes, PackageExtension& extension)
{
    const auto fits = [&](const std::string& field, int32_t limit) {
        return field.empty() && !bytes.empty() && bytes.size() <= static_cast<size_t>(limit);
    };
    switch (tag) {
    case Extension::Tag::Publisher:
        if (!fits(extension.Publisher, Extension::MaxPublisher) || !IsBig5Line(bytes)) return false;
        extension.Publisher = bytes;
        return true;
    case Extension::Tag::PublisherLink:
        if (!fits(extension.PublisherLink, Extension::MaxPublisherLink) || !IsPlainWebAddress(bytes)) return false;
        extension.PublisherLink = bytes;
        return true;
    case Extension::Tag::Title:
        if (!fits(extension.Title, Extension::MaxTitle) || !IsBig5Line(bytes)) return false;
        extension.Title = bytes;
        return true;
    case Extension::Tag::Description:
        if (!fits(extension.Description, Extension::MaxDescription) || !IsBig5Text(bytes)) return false;
        extension.Description = bytes;
        return true;
    }
    return true;  // a later field, skipped
}

void AppendField(Extension::Tag tag, std::string_view bytes, std::vector<uint8_t>& out)
{
    if (bytes.empty()) return;
    out.push_back(static_cast<uint8_t>(tag));
    const size_t at = out.size();
    out.resize(at + 4);
    Container::StoreLe32(&out[at], static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

bool IsWebAddressCharacter(char c)
{
    return IsAsciiLetterOrDigit(c) || std::string_view("-._~/?#=+@:").find(c) != std::string_view::npos;
}

bool IsPlainWebAddress(std::string_view address)
{
    if (address.size() > static_cast<size_t>(Extension::MaxPublisherLink)) return false;
    std::string_view rest;
    if (address.starts_with("http://")) rest = address.substr(7);
    else if (address.starts_with("https://")) rest = address.substr(8);
    else return false;
    const size_t hostEnd = rest.find_first_of("/?#");
    if (!IsPlainHost(rest.substr(0, hostEnd))) return false;
    if (hostEnd == std::string_view::npos) return true;
    for (const char c : rest.substr(hostEnd))
        if (!IsWebAddressCharacter(c)) return false;
    return true;
}

bool IsBig5Text(std::string_view text)
{
    return IsBig5Of(text, [](unsigned char) { return true; });
}

bool IsBig5Line(std::string_view text)
{
    return IsBig5Of(text, [](unsigned char byte) { return byte >= 0x20 && byte != 0x7F; });
}

bool ParseExtensionArea(std::span<const uint8_t> area, PackageExtension& extension)
{
    extension = PackageExtension{};
    size_t at = 0;
    while (at < area.size()) {
        if (area.size() - at < static_cast<size_t>(Extension::FieldHeadSize)) return false;
        const auto tag = static_cast<Extension::Tag>(area[at]);
        const uint32_t length = Container::LoadLe32(&area[at + 1]);
        at += Extension::FieldHeadSize;
        if (length > area.size() - at) return false;
        const std::string_view bytes(reinterpret_cast<const char*>(area.data() + at), length);
        if (!TakeField(tag, bytes, extension)) return false;
        at += length;
    }
    return extension.Publisher.empty() == extension.PublisherLink.empty();
}

void AppendExtensionArea(const PackageExtension& extension, std::vector<uint8_t>& out)
{
    AppendField(Extension::Tag::Publisher, extension.Publisher, out);
    AppendField(Extension::Tag::PublisherLink, extension.PublisherLink, out);
    AppendField(Extension::Tag::Title, extension.Title, out);
    AppendField(Extension::Tag::Description, extension.Description, out);
}

bool HasExtension(const PackageHeader& header)
{
    return (header.Bytes[Container::FlagsOffset] & Extension::Flag) != 0;
}

uint32_t ExtensionOffset(const PackageHeader& header)
{
    return Container::LoadLe32(&header.Bytes[Container::OpaqueOffset + Extension::OffsetField]);
}

uint32_t ExtensionLength(const PackageHeader& header)
{
    return Container::LoadLe32(&header.Bytes[Container::OpaqueOffset + Extension::LengthField]);
}

void AnnounceExtension(uint8_t& flags, std::span<uint8_t, Container::OpaqueSize> opaque, uint32_t offset,
                       uint32_t length)
{
    flags |= Extension::Flag;
    Container::StoreLe32(&opaque[Extension::OffsetField], offset);
    Container::StoreLe32(&opaque[Extension::LengthField], length);
}
