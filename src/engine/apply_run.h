// One apply run: folder resolution, then the passes over the folder sections.
#pragma once

#include "app/result_code.h"

// 0 when the package was applied; the failure's code otherwise (already
// printed); 7 or 10 when moves were scheduled for the next start.
[[nodiscard]] ResultCode ExecuteApplyRun();
