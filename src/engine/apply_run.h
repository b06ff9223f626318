// One apply run: folder resolution, then the passes over the folder sections.
#pragma once

#include <string>

#include "base/result_code.h"

// Shows the folder that resolution names, once the folders are resolved.
using ShowFolder = void (*)(const std::string& folder);

// 0 when the package was applied; the failure's code otherwise (already
// printed); 7 or 10 when moves were scheduled for the next start.
[[nodiscard]] ResultCode ExecuteApplyRun(ShowFolder showFolder = nullptr);
