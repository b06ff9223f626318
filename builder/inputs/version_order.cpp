// The order of the old versions; see version_order.h.
#include "builder/inputs/version_order.h"

#include <cstdlib>

VersionDistance DistanceBetween(const FolderScan& a, const FolderScan& b)
{
    VersionDistance d;
    // The files only one side holds count by their total size, as a rename
    // between them would.
    int64_t onlyA = 0;
    int64_t onlyB = 0;
    // Both lists are sorted by key: one merge walk.
    auto i = a.Files.begin();
    auto j = b.Files.begin();
    while (i != a.Files.end() || j != b.Files.end()) {
        if (j == b.Files.end() || (i != a.Files.end() && i->Key < j->Key)) {
            ++d.Files;
            onlyA += i++->Size;
        } else if (i == a.Files.end() || j->Key < i->Key) {
            ++d.Files;
            onlyB += j++->Size;
        } else {
            d.Files += i->Size != j->Size;
            d.Times += std::llabs(i->ModifiedTime - j->ModifiedTime);
            d.Bytes += std::llabs(i->Size - j->Size);
            ++i;
            ++j;
        }
    }
    d.Bytes += std::llabs(onlyA - onlyB);
    return d;
}

std::vector<size_t> OldestFirst(const std::vector<FolderScan>& olds, const FolderScan& fresh)
{
    std::vector<size_t> remaining;
    for (size_t i = 0; i < olds.size(); ++i) remaining.push_back(i);
    std::vector<size_t> newestFirst;
    const FolderScan* next = &fresh;
    while (!remaining.empty()) {
        // On a tie the later given version counts as the newer.
        size_t best = remaining.size() - 1;
        VersionDistance nearest = DistanceBetween(olds[remaining[best]], *next);
        for (size_t k = remaining.size() - 1; k-- > 0;) {
            const VersionDistance d = DistanceBetween(olds[remaining[k]], *next);
            if (d < nearest) {
                nearest = d;
                best = k;
            }
        }
        newestFirst.push_back(remaining[best]);
        next = &olds[remaining[best]];
        remaining.erase(remaining.begin() + static_cast<ptrdiff_t>(best));
    }
    return {newestFirst.rbegin(), newestFirst.rend()};
}
