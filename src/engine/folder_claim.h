// One run per folder: a run holds a claim on every folder it works on from
// before it looks into the folder until it ends, so that a second copy of
// the applier (started twice, or Apply pressed in two windows) does not take
// the first one's journal and staged files for an interrupted run's. The
// claim is a named mutex whose name comes from the folder's key; the system
// lets it go when the process ends, however it ends.
#pragma once

#include <string>
#include <vector>

#include "base/result_code.h"
#include "engine/apply_run.h"

// The claims of one run, let go when it goes.
class FolderClaims {
public:
    FolderClaims() = default;
    FolderClaims(const FolderClaims&) = delete;
    FolderClaims& operator=(const FolderClaims&) = delete;
    ~FolderClaims() { Release(); }
    void Release();  // lets every claim go

    std::vector<void*> Held;  // the mutexes, owned
};

// Claims every resolved folder of run: Ok, or FolderBeingUpgraded when
// another run holds one (run.CurrentFolder names it; nothing is claimed
// then). A claim the system cannot make at all is done without.
[[nodiscard]] ResultCode ClaimFolders(ApplyRun& run, FolderClaims& claims);

// The name of the claim on folder: the same for every spelling that leads
// to the same folder.
[[nodiscard]] std::string FolderClaimName(const std::string& folder);
