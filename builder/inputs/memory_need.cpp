// The memory estimate of a make and the machine's available memory.
#include "builder/inputs/memory_need.h"

#include <algorithm>
#include <cstdlib>

#include "builder/inputs/program_files.h"
#include "builder/system/host_process.h"
#include "builder/writing/package_writer.h"

namespace {

constexpr int64_t MiB = 1 << 20;
constexpr int64_t BaseNeed = 12 * MiB;  // the program, the plan and the stub
constexpr int64_t ProgramFactor = 10;   // a Windows program, encoded between its transformed forms
constexpr int64_t OtherFactor = 7;
constexpr int64_t WideMarginFactor = 8;  // of the patched text, for its solid payload and encoder

// Rounds up, so that one byte shows as 1 MiB and not as 0.
std::string MiBText(int64_t bytes)
{
    return std::to_string((bytes + MiB - 1) / MiB) + " MiB";
}

}  // namespace

MemoryNeed EstimateMemoryNeed(const std::vector<PlannedEntry>& plan, bool wideMargin)
{
    MemoryNeed need;
    need.Factor = static_cast<int>(OtherFactor);
    int64_t textBytes = 0;  // the new contents of patched files that are not programs
    int64_t patchedNeed = 0;
    for (const PlannedEntry& entry : plan) {
        if (entry.Kind == PlanKind::Added) need.AddedBytes += entry.New->Size;
        if (entry.Kind != PlanKind::Patched) continue;
        int64_t largest = entry.New->Size;
        for (const ScannedFile* old : entry.Chain) largest = std::max(largest, old->Size);
        // Only an entry that could set the need, or count for the wide margin, is read.
        if (!wideMargin && largest * ProgramFactor <= patchedNeed) continue;
        // A file that cannot be read counts as a program: the larger need.
        const bool program = IsWindowsProgramFile(entry.New->FullPath);
        if (!program) textBytes += entry.New->Size;
        const int64_t factor = program ? ProgramFactor : OtherFactor;
        if (largest * factor > patchedNeed) {
            patchedNeed = largest * factor;
            need.LargestPatched = largest;
            need.Factor = static_cast<int>(factor);
        }
    }
    need.Bytes = BaseNeed + patchedNeed + need.AddedBytes * 5 / 2;
    if (wideMargin) need.Bytes += std::min(textBytes, int64_t{MaxLzmaDictionary}) * WideMarginFactor;
    return need;
}

int64_t AvailableMemory()
{
    if (const char* given = std::getenv("QRVBUILD_MEMORY_AVAILABLE_MB"); given != nullptr && *given != 0) {
        char* end = nullptr;
        const long long megabytes = std::strtoll(given, &end, 10);
        // Only a whole, non-negative number counts, 0 included; "512x" or "-1" falls through to
        // the system's figure.
        if (end != given && *end == 0 && megabytes >= 0) return megabytes * MiB;
    }
    return AvailableMemoryBytes();
}

bool CheckMemoryNeed(const std::vector<PlannedEntry>& plan, bool wideMargin, std::string& error)
{
    const MemoryNeed need = EstimateMemoryNeed(plan, wideMargin);
    const int64_t available = AvailableMemory();
    if (available < 0 || need.Bytes <= available) return true;
    error = "this make needs about " + MiBText(need.Bytes) + " of memory (" + std::to_string(need.Factor) + " times its largest patched file, " +
            MiBText(need.LargestPatched) + ", and 2.5 times the added files, " + MiBText(need.AddedBytes) +
            "), and " + MiBText(available) + " is available; close other programs, or make the package on a "
            "machine with more memory";
    return false;
}
