// What a plan does with each file, and its rendering for the dry run.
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

PlanItem ItemOf(const PlannedEntry& entry)
{
    PlanItem item;
    item.Path = entry.Path;
    switch (entry.Kind) {
    case PlanKind::Patched:
        item.Action = "patch";
        item.Size = entry.New->Size;
        for (const ScannedFile* old : entry.Chain) {
            item.OlderSizes.push_back(old->Size);
            if (old->Key != entry.Key) item.From = old->Path;
        }
        item.Flag = entry.EntryFlags & QuietFlag ? "quiet" : entry.EntryFlags & OptionalFlag ? "optional" : "";
        break;
    case PlanKind::Added:
        item.Action = "add";
        item.Size = entry.New->Size;
        break;
    case PlanKind::Retired:
        item.Action = "retire";
        break;
    }
    return item;
}

std::string ListingLine(const PlanItem& item)
{
    // The actions padded to one column: "patch   ", "add     ".
    const std::string action = item.Action + std::string(8 - item.Action.size(), ' ');
    if (item.Action == "retire") return action + item.Path + "\n";
    if (item.Action != "patch") return action + item.Path + "  " + Bytes(item.Size) + "\n";
    std::string from;
    for (const int64_t size : item.OlderSizes) from += (from.empty() ? "" : ", ") + std::to_string(size);
    const size_t older = item.OlderSizes.size();
    return action + item.Path + (item.From.empty() ? "" : " (from " + item.From + ")") + "  " + Bytes(item.Size) +
           " from " + std::to_string(older) + " older content" + (older == 1 ? "" : "s") + " (" + from + ")" +
           (item.Flag.empty() ? "" : ", " + item.Flag) + "\n";
}

}  // namespace

std::vector<PlanItem> PlanItems(const std::vector<PlannedEntry>& plan, const std::vector<FolderScan>& olds,
                                const FolderScan& fresh, const std::vector<std::string>& keep)
{
    std::vector<PlanItem> items;
    for (const PlannedEntry& entry : plan) items.push_back(ItemOf(entry));
    std::set<std::string> seen;
    for (auto old = olds.rbegin(); old != olds.rend(); ++old) {
        for (const ScannedFile& file : old->Files) {
            if (fresh.Find(file.Key) != nullptr || !seen.insert(file.Key).second) continue;
            if (!AnyPatternTakes(keep, file.Path)) continue;
            PlanItem item;
            item.Action = "keep";
            item.Path = file.Path;
            item.Size = file.Size;
            items.push_back(item);
        }
    }
    return items;
}

std::string PlanListing(const std::vector<PlanItem>& items)
{
    std::string out;
    int patched = 0;
    int added = 0;
    int retired = 0;
    int kept = 0;
    int64_t newBytes = 0;
    for (const PlanItem& item : items) {
        out += ListingLine(item);
        patched += item.Action == "patch";
        added += item.Action == "add";
        retired += item.Action == "retire";
        kept += item.Action == "keep";
        if (item.Action == "patch" || item.Action == "add") newBytes += item.Size;
    }
    out += std::to_string(patched) + " patched, " + std::to_string(added) + " added, " + std::to_string(retired) +
           " retired, " + std::to_string(kept) + " kept; " + Bytes(newBytes) + " of new content\n";
    return out;
}
