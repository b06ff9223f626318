// The result code of a write that failed, by why it failed: a denied write
// and a file another program holds are not a full disk, and the user acts
// differently on each.
#pragma once

#include "base/result_code.h"
#include "support/file_ops.h"

// Called at once after the failed operation, before anything else reaches
// the system.
[[nodiscard]] inline ResultCode WriteFailureCode()
{
    switch (LastFileFailure()) {
    case FileFailure::AccessDenied: return ResultCode::WriteDenied;
    case FileFailure::Locked: return ResultCode::FileLocked;
    case FileFailure::DiskFull:
    case FileFailure::Other: break;
    }
    return ResultCode::DiskFull;
}
