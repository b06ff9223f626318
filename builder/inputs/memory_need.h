// What a make needs of the machine's memory, worked out before the long
// work so that a make that cannot finish stops at once with a message
// instead of being killed by the system half way. Measured (docs/benchmarks.md):
// a patched entry's peak is the encoder's index of the old content, 4.3 times
// its largest file, beside both contents read through a file mapping; the
// estimate adds one content, the old one the index search reads all over
// (the system may drop the mapped pages, but the search would then crawl),
// to 5.5 times. The added contents count about 2.4 times (the payload,
// then its compressed copy).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/inputs/folder_rules.h"

struct MemoryNeed {
    int64_t Bytes = 0;           // the estimate
    int64_t LargestPatched = 0;  // the largest old or new content of a patched entry
    int64_t AddedBytes = 0;
};

MemoryNeed EstimateMemoryNeed(const std::vector<PlannedEntry>& plan);

// The memory available to a new program: MemAvailable of /proc/meminfo, or
// QRVBUILD_MEMORY_AVAILABLE_MB when set (for tests); -1 when unknown.
int64_t AvailableMemory();

// False, with error saying how much is needed and how much is available,
// when the estimate passes what is available.
[[nodiscard]] bool CheckMemoryNeed(const std::vector<PlannedEntry>& plan, std::string& error);
