// Rendering of a plan for the dry run.
#include "builder/making/plan_listing.h"

#include <set>

#include "builder/names/counted_text.h"
#include "builder/inputs/glob_match.h"
#include "package/entry_format.h"

namespace {

std::string Bytes(int64_t count)
{
    return Counted(count, "byte");
}

}  // namespace

std::string PlanListing(const std::vector<PlannedEntry>& plan, const std::vector<FolderScan>& olds,
                        const FolderScan& fresh, const std::vector<std::string>& keep)
{
    std::string out;
    int patched = 0;
    int added = 0;
    int retired = 0;
    int kept = 0;
    int64_t newBytes = 0;
    for (const PlannedEntry& entry : plan) {
        switch (entry.Kind) {
        case PlanKind::Patched: {
            std::string from;
            for (const ScannedFile* old : entry.Chain) from += (from.empty() ? "" : ", ") + std::to_string(old->Size);
            std::string flags;
            if (entry.EntryFlags & QuietFlag) {
                flags = ", quiet";
            } else if (entry.EntryFlags & OptionalFlag) {
                flags = ", optional";
            }
            // A moved file names where it comes from (the newest old name).
            std::string moved;
            for (const ScannedFile* old : entry.Chain) {
                if (old->Key != entry.Key) moved = " (from " + old->Path + ")";
            }
            out += "patch   " + entry.Path + moved + "  " + Bytes(entry.New->Size) + " from " +
                   std::to_string(entry.Chain.size()) + " older content" + (entry.Chain.size() == 1 ? "" : "s") +
                   " (" + from + ")" + flags + "\n";
            ++patched;
            newBytes += entry.New->Size;
            break;
        }
        case PlanKind::Added:
            out += "add     " + entry.Path + "  " + Bytes(entry.New->Size) + "\n";
            ++added;
            newBytes += entry.New->Size;
            break;
        case PlanKind::Retired:
            out += "retire  " + entry.Path + "\n";
            ++retired;
            break;
        }
    }
    std::set<std::string> seen;
    for (auto old = olds.rbegin(); old != olds.rend(); ++old) {
        for (const ScannedFile& file : old->Files) {
            if (fresh.Find(file.Key) != nullptr || !seen.insert(file.Key).second) continue;
            if (!AnyPatternTakes(keep, file.Path)) continue;
            out += "keep    " + file.Path + "  " + Bytes(file.Size) + "\n";
            ++kept;
        }
    }
    out += std::to_string(patched) + " patched, " + std::to_string(added) + " added, " + std::to_string(retired) +
           " retired, " + std::to_string(kept) + " kept; " + Bytes(newBytes) + " of new content\n";
    return out;
}
