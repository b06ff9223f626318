// The memory estimate of a make and the machine's available memory.
#include "builder/inputs/memory_need.h"

#include <algorithm>
#include <cstdlib>

#include "builder/system/host_process.h"
#include "builder/writing/package_writer.h"

namespace {

constexpr int64_t MiB = 1 << 20;
constexpr int64_t BaseNeed = 16 * MiB;  // the program, the plan and the stub
constexpr int64_t PatchedFactor = 15;

std::string MiBText(int64_t bytes)
{
    return std::to_string((bytes + MiB - 1) / MiB) + " MiB";
}

}  // namespace

MemoryNeed EstimateMemoryNeed(const std::vector<PlannedEntry>& plan, bool wideMargin)
{
    MemoryNeed need;
    int64_t patchedBytes = 0;
    for (const PlannedEntry& entry : plan) {
        if (entry.Kind == PlanKind::Added) need.AddedBytes += entry.New->Size;
        if (entry.Kind != PlanKind::Patched) continue;
        patchedBytes += entry.New->Size;
        need.LargestPatched = std::max(need.LargestPatched, entry.New->Size);
        for (const ScannedFile* old : entry.Chain) need.LargestPatched = std::max(need.LargestPatched, old->Size);
    }
    need.Bytes = BaseNeed + need.LargestPatched * PatchedFactor + need.AddedBytes * 5 / 2;
    if (wideMargin) need.Bytes += std::min(patchedBytes, int64_t{MaxLzmaDictionary}) * 7;
    return need;
}

int64_t AvailableMemory()
{
    if (const char* given = std::getenv("QRVBUILD_MEMORY_AVAILABLE_MB"); given != nullptr && *given != 0) {
        char* end = nullptr;
        const long long megabytes = std::strtoll(given, &end, 10);
        if (end != given && *end == 0 && megabytes >= 0) return megabytes * MiB;
    }
    return AvailableMemoryBytes();
}

bool CheckMemoryNeed(const std::vector<PlannedEntry>& plan, bool wideMargin, std::string& error)
{
    const MemoryNeed need = EstimateMemoryNeed(plan, wideMargin);
    const int64_t available = AvailableMemory();
    if (available < 0 || need.Bytes <= available) return true;
    error = "this make needs about " + MiBText(need.Bytes) + " of memory (" + std::to_string(PatchedFactor) + " times its largest patched file, " +
            MiBText(need.LargestPatched) + ", and 2.5 times the added files, " + MiBText(need.AddedBytes) +
            "), and " + MiBText(available) + " is available; close other programs, or make the package on a "
            "machine with more memory";
    return false;
}
