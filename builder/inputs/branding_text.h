// The vendor's name, web page and window title for the extension area:
// UTF-8 from the command line turned into Big5 and held to the applier's
// own rules (package/package_extension.h), with a message that says what
// is wrong where.
#pragma once

#include <string>

#include "package/package_extension.h"

// Fills the publisher, its link and the title of extension (the other
// fields stay). False, with error, for text that is not UTF-8, has a
// character with no Big5 form or a control character, is too long, a link
// that is not a plain http:// or https:// address, or a publisher without
// its link or the other way round.
[[nodiscard]] bool BrandingOf(const std::string& publisher, const std::string& link, const std::string& title,
                              PackageExtension& extension, std::string& error);
// Why a link is not plain, in words; empty when it is.
[[nodiscard]] std::string WebAddressProblem(const std::string& link);
