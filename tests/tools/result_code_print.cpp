// ResultCode in failure messages; see result_code_print.h.
#include "tests/tools/result_code_print.h"

void PrintTo(ResultCode code, std::ostream* out)
{
    *out << "ResultCode(" << static_cast<int>(code) << ")";
}
