// The delayed moves that the prefix has recorded for the next start
// (PendingFileRenameOperations), read and cleared by tests.
#pragma once

#include <string>
#include <vector>

// In order: source, destination, source, destination ... as the system keeps them.
std::vector<std::string> PendingRenames();
void ClearPendingRenames();
// The same, the moves only (source, destination ...), and the deletions
// only (the paths that have no destination), each in order.
std::vector<std::string> PendingMoves();
std::vector<std::string> PendingDeletions();
// How the system names a path in the delayed moves.
std::string NtPath(const std::string& path);
