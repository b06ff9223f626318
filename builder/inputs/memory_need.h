// What a make needs of the machine's memory, worked out before the long
// work so that a make that cannot finish stops at once with a message
// instead of being killed by the system half way. Measured with bench/run
// (peak resident memory, the mapped inputs included): 14 to 17 times the
// largest patched file for executables, plain or transformed (the encoder's
// index of the old content, the candidates' streams, mostly zero bytes, the
// encoded forms of both versions, the payload and its .xz stream), at most
// that for text and for a whole folder of text; the estimate takes 15 times,
// and the added contents about 2.5 times (the payload, then its compressed
// copy). A make that also tries the wide switch margin (a folder of text)
// holds a payload of about the new text's length and its .xz encoder, with
// a dictionary as large: 7 times the patched files' new contents, up to the
// largest dictionary.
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

MemoryNeed EstimateMemoryNeed(const std::vector<PlannedEntry>& plan, bool wideMargin);

// The memory available to a new program: QRVBUILD_MEMORY_AVAILABLE_MB when
// set (the user's figure for a container or job whose limit the system does
// not show), else MemAvailable of /proc/meminfo; -1 when unknown.
int64_t AvailableMemory();

// False, with error saying how much is needed and how much is available,
// when the estimate passes what is available.
[[nodiscard]] bool CheckMemoryNeed(const std::vector<PlannedEntry>& plan, bool wideMargin, std::string& error);
