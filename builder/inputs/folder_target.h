// The --target option: which folder the applier upgrades, as the package's
// folder record says it. "user" (the folder the user gives), "windows",
// "system", or "registry:ROOT\Sub\Key[:ValueName]" (the folder a registry
// value names).
#pragma once

#include <string>
#include <string_view>

#include "builder/writing/record_writer.h"

[[nodiscard]] bool ParseTarget(std::string_view text, FolderRecord& record, std::string& error);
