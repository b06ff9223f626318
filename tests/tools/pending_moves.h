// The delayed moves that the prefix has recorded for the next start
// (PendingFileRenameOperations), read, set and cleared by tests.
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
// The value unit for unit, as UTF-16, and written so (as another program
// may have left it); empty when there is none.
std::wstring PendingRenameUnits();
[[nodiscard]] bool SetPendingRenameUnits(const std::wstring& units);
// How the system names a path in the delayed moves.
std::string NtPath(const std::string& path);
