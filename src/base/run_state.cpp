// The one instance of the shared process state.
#include "base/run_state.h"

RunState State;
