// Keeps the window alive during long work on the one thread (Windows only:
// the builder and the fuzzers have no window, and the decoder takes the pump
// as a hook).
#pragma once

// Dispatches every message waiting in the thread's queue; never waits. The
// quit message stays in the queue for the main loop.
void DrainMessages();
// As DrainMessages, but only when some time has passed since it last drained
// here: a look at an empty queue costs far more than a decoder command.
void DrainMessagesSometimes();
// Dispatches the thread's messages until the quit message and
// returns its code.
int RunMessageLoop();
