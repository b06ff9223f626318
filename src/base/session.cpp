// The one instance of the shared process state.
#include "base/session.h"

SessionState Session;
