// Start-up and stop of the applier: own path, command line, window (or the
// silent mode's run without one), package, message loop, exit code.
#pragma once

#include <windows.h>

#include <string>

// Runs the program and returns its exit code: the last run's outcome
// (messages/outcomes.h), 1 after a usage error (it ends the process
// itself), 255 when the window or the package cannot be set up.
int RunApplier(HINSTANCE instance);

// Shows the usage text (a box, and the log file, headed with the folder the
// command line named) and ends the process with exit code 1.
[[noreturn]] void ShowUsage(const std::string& targetText);
