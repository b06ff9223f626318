// WININIT.INI in the Windows folder: where the 9x family records the moves
// for the next start, read as the restart would read it.
#pragma once

#include <string>
#include <utility>
#include <vector>

std::string WininitPath();
// The lines of its "rename" section in file order, as (destination,
// source) pairs; none when there is no file.
std::vector<std::pair<std::string, std::string>> WininitRenames();
// Removes WININIT.INI and the wininit.bak that a restart leaves.
void ClearWininit();
bool WininitExists();
