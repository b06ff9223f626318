// Matches the new file's reference targets to the old file's; see
// reference_labels.h.
#include "builder/encoder/reference_labels.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "builder/encoder/region_scan.h"

namespace {

constexpr uint32_t TargetWindow = 32;  // bytes at a target that identify it
constexpr uint32_t SiteWindow = 12;    // bytes before and after a field
constexpr int PropagationRounds = 2;
constexpr int32_t Unmatched = -1;
constexpr int32_t Repeated = -2;

// One file as the matcher sees it: its fields, their targets, and its bytes
// with every field zeroed, so that what identifies code is its own bytes and
// not the addresses that moved.
struct Side {
    std::span<const uint8_t> File;
    PeImage Image;
    std::vector<ReferenceField> Fields;
    std::vector<uint64_t> FieldTargets;
    std::vector<uint64_t> Targets;  // distinct, ascending: an old target's label is its index
    std::vector<uint8_t> Masked;
};

bool ReadSide(std::span<const uint8_t> file, uint8_t sets, Side& side)
{
    side.File = file;
    if (ReadPeImage(file, side.Image) != PeVerdict::Transformable ||
        !FindReferenceFields(file, side.Image, sets, side.Fields))
        return false;
    side.Masked.assign(file.begin(), file.end());
    for (const ReferenceField& f : side.Fields) {
        side.FieldTargets.push_back(TargetOf(file, side.Image, f));
        std::fill_n(side.Masked.begin() + f.Offset, FieldSize(f.Kind), uint8_t{0});
    }
    side.Targets = side.FieldTargets;
    std::sort(side.Targets.begin(), side.Targets.end());
    side.Targets.erase(std::unique(side.Targets.begin(), side.Targets.end()), side.Targets.end());
    return true;
}

size_t IndexOf(const std::vector<uint64_t>& sorted, uint64_t value)
{
    return static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
}

uint64_t Hash(const uint8_t* bytes, size_t count, uint64_t hash = 0xCBF29CE484222325ull)
{
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// Keys that occur once map to their item; those that repeat identify nothing.
void Note(std::unordered_map<uint64_t, int32_t>& keys, uint64_t key, int32_t item)
{
    const auto [at, added] = keys.try_emplace(key, item);
    if (!added && at->second != item) at->second = Repeated;
}

bool TargetKey(const Side& side, uint64_t target, uint64_t& key)
{
    uint32_t offset = 0;
    if (target > UINT32_MAX || !OffsetOfRva(side.Image, static_cast<uint32_t>(target), TargetWindow, offset)) return false;
    key = Hash(side.Masked.data() + offset, TargetWindow);
    return true;
}

bool SiteKey(const Side& side, const ReferenceField& field, uint64_t& key)
{
    const uint64_t end = uint64_t(field.Offset) + FieldSize(field.Kind);
    if (field.Offset < SiteWindow || end + SiteWindow > side.Masked.size()) return false;
    key = Hash(side.Masked.data() + field.Offset - SiteWindow, SiteWindow);
    key = Hash(side.Masked.data() + end, SiteWindow, key);
    return true;
}

std::unordered_map<uint64_t, int32_t> TargetKeys(const Side& side)
{
    std::unordered_map<uint64_t, int32_t> keys;
    uint64_t key = 0;
    for (size_t i = 0; i < side.Targets.size(); ++i) {
        if (TargetKey(side, side.Targets[i], key)) Note(keys, key, static_cast<int32_t>(i));
    }
    return keys;
}

// The old target each new target matched (Unmatched for none), and back.
struct Matching {
    std::vector<int32_t> OldOf;
    std::vector<int32_t> NewOf;

    bool Pair(size_t newIndex, int32_t oldIndex)
    {
        if (oldIndex < 0 || OldOf[newIndex] != Unmatched || NewOf[static_cast<size_t>(oldIndex)] != Unmatched) return false;
        OldOf[newIndex] = oldIndex;
        NewOf[static_cast<size_t>(oldIndex)] = static_cast<int32_t>(newIndex);
        return true;
    }
};

void MatchByContent(const Side& oldSide, const Side& newSide, Matching& m)
{
    const auto oldKeys = TargetKeys(oldSide);
    const auto newKeys = TargetKeys(newSide);
    for (const auto& [key, item] : newKeys) {
        if (item < 0) continue;
        const auto old = oldKeys.find(key);
        if (old != oldKeys.end()) m.Pair(static_cast<size_t>(item), old->second);
    }
}

// The pairs (new target, old target) that the most votes name are taken first.
void TakeVotes(std::vector<std::pair<int32_t, int32_t>>& votes, Matching& m)
{
    std::sort(votes.begin(), votes.end());
    std::vector<std::tuple<int32_t, int32_t, int32_t>> counted;  // -count, new, old
    for (size_t i = 0; i < votes.size();) {
        size_t j = i;
        while (j < votes.size() && votes[j] == votes[i]) ++j;
        counted.emplace_back(-static_cast<int32_t>(j - i), votes[i].first, votes[i].second);
        i = j;
    }
    std::sort(counted.begin(), counted.end());
    for (const auto& [count, newIndex, oldIndex] : counted) m.Pair(static_cast<size_t>(newIndex), oldIndex);
}

// Whether two fields have the same bytes around them, and bytes that say
// something: in a table of addresses, masked, everything is zero.
bool SameSurroundings(const Side& oldSide, const ReferenceField& oldField, const Side& newSide,
                      const ReferenceField& newField)
{
    const uint32_t size = FieldSize(oldField.Kind);
    if (oldField.Offset < SiteWindow || newField.Offset < SiteWindow ||
        uint64_t(oldField.Offset) + size + SiteWindow > oldSide.Masked.size() ||
        uint64_t(newField.Offset) + size + SiteWindow > newSide.Masked.size())
        return false;
    const uint8_t* a = oldSide.Masked.data() + oldField.Offset - SiteWindow;
    const uint8_t* b = newSide.Masked.data() + newField.Offset - SiteWindow;
    const size_t count = 2 * SiteWindow + size;
    return std::equal(a, a + count, b) && std::any_of(a, a + count, [](uint8_t x) { return x != 0; });
}

// The masked files aligned as the delta encoder aligns files: each new
// field that lands on an old field of its kind votes for that field's target.
bool MatchByAlignment(const Side& oldSide, const Side& newSide, Matching& m)
{
    SuffixIndex index;
    if (!BuildIndex(oldSide.Masked, index)) return false;
    const std::vector<Region> regions = FindRegions(index, newSide.Masked, EncoderTuning{}.SwitchMargin, 0, 0, {});
    std::vector<std::pair<int32_t, int32_t>> votes;
    const auto byOffset = [](const ReferenceField& f, uint64_t at) { return f.Offset < at; };
    for (const Region& r : regions) {
        auto field = std::lower_bound(newSide.Fields.begin(), newSide.Fields.end(), uint64_t(r.Scan), byOffset);
        for (; field != newSide.Fields.end() && field->Offset < r.Scan + r.Aligned; ++field) {
            const uint64_t oldOffset = uint64_t(r.Position) + (field->Offset - r.Scan);
            const auto old = std::lower_bound(oldSide.Fields.begin(), oldSide.Fields.end(), oldOffset, byOffset);
            if (old == oldSide.Fields.end() || old->Offset != oldOffset || old->Kind != field->Kind ||
                !SameSurroundings(oldSide, *old, newSide, *field))
                continue;
            const size_t newField = static_cast<size_t>(field - newSide.Fields.begin());
            const size_t oldField = static_cast<size_t>(old - oldSide.Fields.begin());
            votes.emplace_back(static_cast<int32_t>(IndexOf(newSide.Targets, newSide.FieldTargets[newField])),
                               static_cast<int32_t>(IndexOf(oldSide.Targets, oldSide.FieldTargets[oldField])));
        }
    }
    TakeVotes(votes, m);
    return true;
}

// Each new field whose surroundings occur once in both files votes for the
// old field's target; the pairs with most votes are taken first.
void MatchBySites(const Side& oldSide, const Side& newSide, Matching& m)
{
    std::unordered_map<uint64_t, int32_t> oldSites;
    uint64_t key = 0;
    for (size_t i = 0; i < oldSide.Fields.size(); ++i) {
        if (SiteKey(oldSide, oldSide.Fields[i], key))
            Note(oldSites, key, static_cast<int32_t>(IndexOf(oldSide.Targets, oldSide.FieldTargets[i])));
    }
    std::unordered_map<uint64_t, int32_t> newSites;
    for (size_t i = 0; i < newSide.Fields.size(); ++i) {
        if (SiteKey(newSide, newSide.Fields[i], key)) Note(newSites, key, static_cast<int32_t>(i));
    }
    std::vector<std::pair<int32_t, int32_t>> votes;  // new target, old target
    for (const auto& [siteKey, field] : newSites) {
        const auto old = oldSites.find(siteKey);
        if (field < 0 || old == oldSites.end() || old->second < 0) continue;
        votes.emplace_back(static_cast<int32_t>(IndexOf(newSide.Targets, newSide.FieldTargets[static_cast<size_t>(field)])),
                           old->second);
    }
    TakeVotes(votes, m);
}

// An unmatched new target as far from a matched neighbour as an unmatched
// old target is from that neighbour's partner: the code between them moved
// as a whole.
void MatchByNeighbours(const Side& oldSide, const Side& newSide, Matching& m)
{
    const auto tryFrom = [&](size_t i, size_t neighbour) {
        const int32_t partner = m.OldOf[neighbour];
        if (partner < 0) return false;
        const uint64_t wanted = oldSide.Targets[static_cast<size_t>(partner)] + (newSide.Targets[i] - newSide.Targets[neighbour]);
        const size_t old = IndexOf(oldSide.Targets, wanted);
        return old < oldSide.Targets.size() && oldSide.Targets[old] == wanted && m.Pair(i, static_cast<int32_t>(old));
    };
    const size_t count = newSide.Targets.size();
    for (size_t i = 0; i < count; ++i) {
        if (m.OldOf[i] == Unmatched && i > 0 && !tryFrom(i, i - 1) && i + 1 < count) (void)tryFrom(i, i + 1);
    }
    for (size_t i = count; i-- > 0;) {
        if (m.OldOf[i] == Unmatched && i + 1 < count && !tryFrom(i, i + 1) && i > 0) (void)tryFrom(i, i - 1);
    }
}

// Matched targets keep their old label; the others follow the old labels
// in address order. An old label no new target took repeats the old
// spacing, so that the table's differences stay those of the old table.
void Label(const Side& oldSide, const Side& newSide, const Matching& m, std::vector<uint64_t>& table,
           std::vector<uint32_t>& labelOfTarget)
{
    const size_t oldCount = oldSide.Targets.size();
    labelOfTarget.assign(newSide.Targets.size(), 0);
    table.assign(oldCount, 0);
    for (size_t i = 0; i < newSide.Targets.size(); ++i) {
        if (m.OldOf[i] >= 0) {
            labelOfTarget[i] = static_cast<uint32_t>(m.OldOf[i]);
            table[static_cast<size_t>(m.OldOf[i])] = newSide.Targets[i];
        } else {
            labelOfTarget[i] = static_cast<uint32_t>(table.size());
            table.push_back(newSide.Targets[i]);
        }
    }
    for (size_t j = 0; j < oldCount; ++j) {
        if (m.NewOf[j] != Unmatched) continue;
        table[j] = j == 0 ? oldSide.Targets[0] : table[j - 1] + (oldSide.Targets[j] - oldSide.Targets[j - 1]);
    }
}

}  // namespace

TransformResult EncodeMatched(std::span<const uint8_t> oldFile, std::span<const uint8_t> newFile, uint8_t sets,
                              LabelledImage& result, bool byAlignment)
{
    Side oldSide;
    Side newSide;
    if (!ReadSide(oldFile, sets, oldSide) || !ReadSide(newFile, sets, newSide) ||
        oldSide.Image.Mode != newSide.Image.Mode || oldSide.Targets.size() + newSide.Targets.size() > MaxLabels)
        return TransformResult::NotTransformable;
    Matching m{std::vector<int32_t>(newSide.Targets.size(), Unmatched),
               std::vector<int32_t>(oldSide.Targets.size(), Unmatched)};
    MatchByContent(oldSide, newSide, m);
    MatchBySites(oldSide, newSide, m);
    if (byAlignment && !MatchByAlignment(oldSide, newSide, m)) return TransformResult::NotTransformable;
    for (int round = 0; round < PropagationRounds; ++round) MatchByNeighbours(oldSide, newSide, m);

    std::vector<uint64_t> table;
    std::vector<uint32_t> labelOfTarget;
    Label(oldSide, newSide, m, table, labelOfTarget);
    std::vector<uint32_t> labels;
    labels.reserve(newSide.Fields.size());
    for (const uint64_t target : newSide.FieldTargets) labels.push_back(labelOfTarget[IndexOf(newSide.Targets, target)]);
    result.Matched = static_cast<size_t>(std::count_if(m.OldOf.begin(), m.OldOf.end(), [](int32_t o) { return o >= 0; }));
    result.Targets = newSide.Targets.size();
    return EncodeWithLabels(newFile, newSide.Image, sets, newSide.Fields, labels, table, result.Encoded);
}
