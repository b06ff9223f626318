// Opens a web address in the browser registered for ".htm" documents.
#pragma once

#include <string_view>

// The maker's site name and web address shown in the window's footer.
inline constexpr char MakerSiteName[] = "Quorvel 升級工具";
inline constexpr char MakerWebAddress[] = "https://quorvel.example.com/";

// An address that is not plain (package/package_extension.h) is neither
// opened nor shown.
void OpenWebLink(std::string_view address);
