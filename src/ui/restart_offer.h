// What follows a run that left moves for the next system start: the
// restart, asked for or decided by the command line, and otherwise the line
// saying that the upgrade completes at the next start and what waits.
#pragma once

#include <string>
#include <vector>

#include "base/result_code.h"

// Asks (RestartQuestion) when the session asks; restarts without asking
// with /forcerestart, never with /norestart or in the silent mode.
// FileInUse when the system took the restart request; RestartNotDone
// otherwise, after CompletesAtNextStart with up to a few of waitingNames
// (an empty list names none).
[[nodiscard]] ResultCode OfferRestart(const std::vector<std::string>& waitingNames);
