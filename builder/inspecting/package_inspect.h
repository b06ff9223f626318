// `qrvbuild inspect`: what a package holds, as text for people or as JSON.
#pragma once

#include <string>

#include "builder/reading/package_reading.h"
#include "builder/signing/signature_info.h"

std::string InspectText(const PackageContents& contents, const SignatureInfo& signature = SignatureInfo{});
std::string InspectJson(const PackageContents& contents, const SignatureInfo& signature = SignatureInfo{});
// The signature as inspect --json shows it, on one line; also in the objects
// of make --json and sign --json.
std::string SignatureJson(const SignatureInfo& signature);
