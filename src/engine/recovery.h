// The recovery of interrupted runs: a run of this package that an earlier
// process began and did not end leaves its journal in its scratch folder,
// and the next run finishes that run's work before anything else: forward
// when its check pass had completed (every staged file is then whole and
// verified), back when it had not (nothing installed had changed yet) or
// when it was rolling back (its commit's moves are undone). Either way the
// interrupted run is taken up as a run of its own, made from its journal,
// and finished by the commit's and the rollback's own entry actions.
#pragma once

#include "base/result_code.h"
#include "engine/apply_run.h"

// What the recovery of interrupted runs came to, least to most pressing.
enum class RecoveryOutcome {
    None,      // nothing was interrupted
    Finished,  // a run was finished forward: the upgrade is complete
    Undone,    // a run was undone (or dropped): this one starts from what is installed
    Deferred,  // a run was finished but for files in use, left to the next start
    Blocked,   // a step failed; the journal stays for a later run
};

struct RecoveryResult {
    RecoveryOutcome Outcome = RecoveryOutcome::None;
    // Blocked: the code of the first step that failed (FileInUse,
    // BackupInUse, LinkLeadsOutside, RegistryDenied, or a registry block's),
    // or JournalUnreadable for a journal that is there but does not read.
    ResultCode BlockedBy = ResultCode::Ok;
};

// Finishes the runs of this package in earlier processes that were ended
// before they ended their journals, in every resolved folder, and removes
// their scratch folders; prints RecoveredForward (files and registry blocks
// as a whole run leaves them), RecoveredBack (its check pass had not ended,
// nothing installed had changed), RecoveredRollback (its rollback was
// finished), RecoveredFromDamage, or StaleJournalDropped (the folder has
// changed since: a file it would replace is no version it accepted, or one
// it had made new is not new any more; its journal and staged files went,
// and this run builds from what is installed) for each. A file in use when a run is
// finished forward is left to the next start as a run defers it (Deferred:
// the caller offers the restart; run.WaitingNames names the files).
[[nodiscard]] RecoveryResult RecoverInterruptedRuns(ApplyRun& run);
// Whether another package's run in a resolved folder was interrupted after
// its commit began and not undone: taking it up will move files, so no
// other run may change the folder first (run.CurrentFolder names it).
// Nothing is changed.
[[nodiscard]] bool OtherUpgradeWaits(ApplyRun& run);
// Whether a run of this package that RecoverInterruptedRuns would finish
// waits in a resolved folder; nothing is changed.
[[nodiscard]] bool InterruptedRunWaits(const ApplyRun& run);
