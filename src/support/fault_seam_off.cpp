// The crash-test seam as the programs that ship have it: every operation
// goes ahead, and no variable is read; see fault_seam.h.
#include "support/fault_seam.h"

bool BeforeStateChange()
{
    return true;
}

void AfterStateChange() {}

void AtPausePoint() {}
