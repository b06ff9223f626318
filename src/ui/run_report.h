// One apply run as both modes start it: headed and closed in the log file,
// followed by the restart offer when it left moves for the next start, and
// kept in the session as the outcome the exit code tells.
#pragma once

#include <string>

#include "base/result_code.h"
#include "engine/apply_run.h"
#include "package/loader.h"

// The run's outcome: Ok applied (or, check-only, would apply), FileInUse a
// restart started, RestartNotDone moves left without one, otherwise the
// failure's code.
[[nodiscard]] ResultCode RunAndReport(const LoadedPackage& package, const std::string& targetText,
                                      ShowFolder showFolder);
// The log file's heading of a run, from the session, the package and the
// user's text naming the folder.
void LogHeadingOfRun(const LoadedPackage* package, const std::string& targetText);
