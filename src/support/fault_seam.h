// A seam for crash tests: ends the process, as a kill would, at the N-th
// operation that changes a file, a folder or the registry, where N comes
// from the environment variable QRV_FAULT_STOP_AT; and makes the M-th such
// operation fail, as a denied access would, where M comes from
// QRV_FAULT_FAIL_AT (a run that then rolls back). Without the variables it
// does nothing. The end-to-end crash test walks N over every such operation
// of a run, and of a run's rollback.
//
// Only the test programs and the test build of the stub (qrvstub-faults.exe)
// have it (fault_seam.cpp): the stubs that ship and the builder have
// fault_seam_off.cpp, which reads no variable, so that one left set on a
// machine cannot stop or fail a real upgrade.
#pragma once

// Exit code of a process ended by the seam.
inline constexpr int FaultStopExitCode = 86;

// Called by every state-changing file operation and registry write before
// it acts. False when the operation is to fail without acting.
[[nodiscard]] bool BeforeStateChange();
// The same, called right after a folder was made or removed: most such
// calls change nothing, and only those that did are steps.
void AfterStateChange();

// Called where the check pass starts on a file. For tests that must act at
// a known point inside the check pass (nothing there changes the
// installation, so no step above falls in it): with QRV_FAULT_PAUSE_AT=P
// the P-th call sets the event that QRV_FAULT_PAUSE_EVENT names with
// ".reached" behind it, then holds the run (a minute at most) until the
// event of that name itself is set.
void AtPausePoint();
