// The session: what the parts of the applier share for the whole process,
// one instance, `Session`; each field names the part that writes it. The
// package and the run under way are values of their own (LoadedPackage,
// ApplyRun) that their callers pass; the session only points at what the
// messages name of the run. Platform-neutral.
#pragma once

#include <optional>
#include <string>

#include "base/result_code.h"

// What happens when a run leaves moves for the next start.
enum class RestartPolicy { Ask, Never, Force };

struct SessionState {
    // Start-up
    std::string PackagePath;  // %p: the program's own file
    // The command line's switches: no window and no box; the check pass
    // alone; what follows moves left for the next start.
    bool Silent = false;
    bool CheckOnly = false;
    RestartPolicy Restart = RestartPolicy::Ask;
    // The outcome of the last run that ended, for the exit code; none
    // before a run has ended.
    std::optional<ResultCode> LastOutcome;
    // The main window's HWND, kept opaque here; null natively and while
    // there is no window. Boxes of every part are owned by it.
    void* MainWindow = nullptr;

    // The run under way, for the messages: its current folder (%s) and the
    // name of its current entry (%m); null between runs.
    const std::string* RunFolder = nullptr;
    const std::string* RunEntryName = nullptr;

    // Check pass: which intermediate name comes next, across entries and runs.
    bool SecondIntermediateNext = true;

    // Window
    bool BusyFlag = false;
    // Set when the user confirmed closing during a run: the run stops
    // before its next pass, and so does every later run.
    bool AbortFlag = false;
    // Set after a run ended with moves scheduled for the next start; further
    // runs in this process would disturb the staged files those moves need.
    bool RestartPending = false;
};

extern SessionState Session;
