// The one instance of the shared process state.
#include "app/run_state.h"

RunState State;
