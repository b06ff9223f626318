// Candidate search and content sketches for moved files; see similar_files.h.
#include "builder/inputs/similar_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "builder/inputs/mapped_file.h"

namespace {

// Finds the old file a new one resembles by narrowing in two steps: Candidates picks a few by size
// and name, then their content sketches are compared and the best match kept. Mix scrambles
// numbers in a fixed way, both for the byte table and for the sketch hashes, so sketches from
// different files can be compared. SimilarSearch carries the sorted lists and sketches from call
// to call. It holds addresses of scans and their files, so these must stay in place and unchanged
// while it is in use.
constexpr uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr std::array<uint64_t, 256> GearTable()
{
    std::array<uint64_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = Mix(i);
    return table;
}

constexpr std::array<uint64_t, 256> Gear = GearTable();
constexpr size_t SketchSize = 256;
// Six low bits must be zero, which happens about once in 64 bytes.
constexpr uint64_t AnchorMask = 63;

std::string_view BaseName(std::string_view key)
{
    const size_t slash = key.rfind('/');
    return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

// Starts from the base name, so a dot in a folder name does not count. The dot is part of the
// result, and two files without an extension compare as equal.
std::string_view Extension(std::string_view key)
{
    const std::string_view base = BaseName(key);
    const size_t dot = base.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

// Lower is likelier: the same file name in another folder, then the same
// extension, then anything; among equals the closer size.
double CandidateRank(const ScannedFile& file, const ScannedFile& old)
{
    const double names = BaseName(file.Key) == BaseName(old.Key)     ? 0
                         : Extension(file.Key) == Extension(old.Key) ? 1
                                                                     : 2;
    // Sizes lie between half and twice the file's, so the logarithm adds about 0.7 at most and
    // cannot lift a file past a better name class: same name at double size ranks 0.69, same
    // extension at equal size 1. The size floor in MostSimilarOld keeps zero out of the division
    // and the logarithm.
    return names + std::fabs(std::log(static_cast<double>(old.Size) / static_cast<double>(file.Size)));
}

bool SketchFor(const ScannedFile& file, SimilarSearch& search, const std::vector<uint64_t>*& sketch,
               std::string& error)
{
    auto known = search.Sketches.find(file.FullPath);
    if (known == search.Sketches.end()) {
        MappedFile content;
        // Cleared so that the message cannot show the error of some earlier call.
        errno = 0;
        if (!MapFile(file.FullPath, content)) {
            error = file.FullPath + ": cannot be read: " + std::strerror(errno);
            return false;
        }
        known = search.Sketches.emplace(file.FullPath, ContentSketch(content.Bytes)).first;
    }
    // Points into the map. Entries of a std::map stay where they are when others are added, so the
    // new file's sketch remains valid while candidates are sketched.
    sketch = &known->second;
    return true;
}

// The old files of a size from half to twice the file's, by way of the
// version's files sorted by size.
std::vector<std::pair<double, const ScannedFile*>> Candidates(const ScannedFile& file, const FolderScan& old,
                                                              SimilarSearch& search)
{
    std::vector<const ScannedFile*>& bySize = search.BySize[&old];
    // Empty means not yet filled; the sorting is done once for each old version.
    if (bySize.empty()) {
        for (const ScannedFile& before : old.Files) bySize.push_back(&before);
        std::sort(bySize.begin(), bySize.end(),
                  [](const ScannedFile* a, const ScannedFile* b) { return a->Size < b->Size; });
    }
    std::vector<std::pair<double, const ScannedFile*>> candidates;
    // Jumps to the first file of at least half the size; the loop stops past double. For 1000
    // bytes that is 500 to 2000, both included.
    auto at = std::lower_bound(bySize.begin(), bySize.end(), file.Size / 2,
                               [](const ScannedFile* a, int64_t size) { return a->Size < size; });
    for (; at != bySize.end() && (*at)->Size <= file.Size * 2; ++at)
        candidates.emplace_back(CandidateRank(file, **at), *at);
    const size_t kept = std::min(candidates.size(), MaxMovedCandidates);
    // Only the best few need to be in order; the rest are cut off.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(kept), candidates.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    candidates.resize(kept);
    return candidates;
}

}  // namespace

std::vector<uint64_t> ContentSketch(std::span<const uint8_t> bytes)
{
    std::vector<uint64_t> anchors;
    uint64_t hash = 0;
    for (const uint8_t byte : bytes) {
        // The shift pushes old bytes out at the top, so the hash depends on the last 64 bytes, and
        // its six low bits on the last six alone. Content after an insertion therefore soon gives
        // the same anchors again.
        hash = (hash << 1) + Gear[byte];
        // Every anchor hash ends in six zero bits; Mix spreads the values before the smallest are
        // chosen.
        if ((hash & AnchorMask) == 0) anchors.push_back(Mix(hash));
    }
    // Resemblance needs both lists sorted and free of repeats. The cut must come last, so that the
    // smallest distinct hashes are the ones that stay.
    std::sort(anchors.begin(), anchors.end());
    anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
    if (anchors.size() > SketchSize) anchors.resize(SketchSize);
    return anchors;
}

double Resemblance(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
{
    // The smallest hashes of the union stand for it; those in both sets
    // estimate the share the two have in common.
    size_t i = 0;
    size_t j = 0;
    size_t taken = 0;
    size_t shared = 0;
    // Stops at SketchSize, since beyond it a hash may be absent only because its sketch was cut.
    // For {1,3,5} and {3,5,9} four are taken and two shared, which gives 0.5.
    while (taken < SketchSize && (i < a.size() || j < b.size())) {
        if (j == b.size() || (i < a.size() && a[i] < b[j])) {
            ++i;
        } else if (i == a.size() || b[j] < a[i]) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
        ++taken;
    }
    return taken == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(taken);
}

bool MostSimilarOld(const ScannedFile& file, const FolderScan& old, SimilarSearch& search, const ScannedFile*& found,
                    std::string& error)
{
    found = nullptr;
    if (file.Size < MinMovedSize) return true;
    const auto candidates = Candidates(file, old, search);
    const std::vector<uint64_t>* wanted = nullptr;
    // The new file is read only if there is something to compare it with; without candidates
    // wanted stays null and the loop does not run.
    if (!candidates.empty() && !SketchFor(file, search, wanted, error)) return false;
    double best = MinResemblance;
    for (const auto& [rank, candidate] : candidates) {
        const std::vector<uint64_t>* sketch = nullptr;
        if (!SketchFor(*candidate, search, sketch, error)) return false;
        const double resemblance = Resemblance(*wanted, *sketch);
        // The first match may equal MinResemblance; later ones must be strictly better, so on a
        // tie the candidate with the better rank stays.
        if (found == nullptr ? resemblance >= best : resemblance > best) {
            best = resemblance;
            found = candidate;
        }
    }
    return true;
}
