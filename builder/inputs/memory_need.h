// What a make needs of the machine's memory, worked out before the long
// work so that a make that cannot finish stops at once with a message
// instead of being killed by the system half way. Measured with bench/run
// (peak resident memory, the mapped inputs included), beside 12 MiB for the
// program: about 10 times the largest patched file for a Windows program
// (9.8 to 10.8 on the esbuild and libvips pairs at the default level: the
// suffix index of the old form, 4 bytes a byte, both contents mapped and
// both transformed forms; --level max 13.6 to 14.4, fast 9.4 to 10.4),
// about 7 times for other files (tsc.js: 52 MiB for 5.6 MB), and about 2.5
// times the added contents (the payload, then its compressed copy). A make
// that also tries the wide switch margin (a folder of text) holds a payload
// of about the new text's length and its .xz encoder, with a dictionary as
// large: 8 times the new contents of the patched files that are not
// programs, up to the largest dictionary. Estimated against measured: the
// bench's pairs 0 to 15 % over, the typescript folder 389 MiB against 452,
// a 94 MB folder of it with the esbuild, libvips and 7za programs 496
// against 551.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/inputs/folder_rules.h"

struct MemoryNeed {
    int64_t Bytes = 0;           // the estimate
    int64_t LargestPatched = 0;  // the largest old or new content of the patched entry that needs most
    int Factor = 0;              // ... times which it counts
    int64_t AddedBytes = 0;
};

MemoryNeed EstimateMemoryNeed(const std::vector<PlannedEntry>& plan, bool wideMargin);

// The memory available to a new program: QRVBUILD_MEMORY_AVAILABLE_MB when
// set (the user's figure for a container or job whose limit the system does
// not show), else MemAvailable of /proc/meminfo; -1 when unknown.
int64_t AvailableMemory();

// False, with error saying how much is needed and how much is available,
// when the estimate passes what is available.
[[nodiscard]] bool CheckMemoryNeed(const std::vector<PlannedEntry>& plan, bool wideMargin, std::string& error);
