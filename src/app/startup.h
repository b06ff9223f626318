// Start-up and stop of the applier: own path, command line, window, package,
// message loop, exit code.
#pragma once

#include <windows.h>

// Runs the program and returns its exit code: 0 after the window closed,
// 1 after the usage box (it ends the process itself), 255 when the window
// or the package cannot be set up.
int RunApplier(HINSTANCE instance);

// Shows the usage box and ends the process with exit code 1.
[[noreturn]] void ShowUsage();
