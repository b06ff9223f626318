// Keeps the window alive during long work on the one thread.
#pragma once

// Dispatches every message waiting in the thread's queue; never waits.
// Natively (builder, tests) there is no window and it does nothing.
void DrainMessages();
// As DrainMessages, but only when some time has passed since it last drained
// here: a look at an empty queue costs far more than a decoder command.
void DrainMessagesSometimes();
