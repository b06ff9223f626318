// Keeps the window alive during long work on the one thread.
#pragma once

// Dispatches every message waiting in the thread's queue; never waits. The
// quit message stays in the queue for the main loop.
// Natively (builder, tests) there is no window and it does nothing.
void DrainMessages();
// As DrainMessages, but only when some time has passed since it last drained
// here: a look at an empty queue costs far more than a decoder command.
void DrainMessagesSometimes();
// Windows only: dispatches the thread's messages until the quit message and
// returns its code.
int RunMessageLoop();
