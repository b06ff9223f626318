// `qrvbuild inspect`: what a package holds, as text for people or as JSON.
#pragma once

#include <string>

#include "builder/package_reading.h"

std::string InspectText(const PackageContents& contents);
std::string InspectJson(const PackageContents& contents);
