// Native builds have no window: draining messages is a no-op there.
#include "base/message_pump.h"

void DrainMessages() {}
void DrainMessagesSometimes() {}
