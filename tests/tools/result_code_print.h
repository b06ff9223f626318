// Makes ResultCode readable in GoogleTest's failure messages.
#pragma once

#include <ostream>

#include "base/result_code.h"

void PrintTo(ResultCode code, std::ostream* out);
