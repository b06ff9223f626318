// Candidate search and content sketches for moved files; see similar_files.h.
#include "builder/inputs/similar_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "builder/inputs/mapped_file.h"

namespace {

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
constexpr uint64_t AnchorMask = 63;

std::string_view BaseName(std::string_view key)
{
    const size_t slash = key.rfind('/');
    return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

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
    const double names = BaseName(file.Key) == BaseName(old.Key) ? 0 : Extension(file.Key) == Extension(old.Key) ? 1 : 2;
    return names + std::fabs(std::log(static_cast<double>(old.Size) / static_cast<double>(file.Size)));
}

bool SketchFor(const ScannedFile& file, SketchCache& cache, const std::vector<uint64_t>*& sketch, std::string& error)
{
    auto known = cache.find(file.FullPath);
    if (known == cache.end()) {
        MappedFile content;
        errno = 0;
        if (!MapFile(file.FullPath, content)) {
            error = file.FullPath + ": cannot be read: " + std::strerror(errno);
            return false;
        }
        known = cache.emplace(file.FullPath, ContentSketch(content.Bytes)).first;
    }
    sketch = &known->second;
    return true;
}

}  // namespace

std::vector<uint64_t> ContentSketch(std::span<const uint8_t> bytes)
{
    std::vector<uint64_t> anchors;
    uint64_t hash = 0;
    for (const uint8_t byte : bytes) {
        hash = (hash << 1) + Gear[byte];
        if ((hash & AnchorMask) == 0) anchors.push_back(Mix(hash));
    }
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

bool MostSimilarOld(const ScannedFile& file, const FolderScan& old, SketchCache& cache, const ScannedFile*& found,
                    std::string& error)
{
    found = nullptr;
    if (file.Size < MinMovedSize) return true;
    std::vector<std::pair<double, const ScannedFile*>> candidates;
    for (const ScannedFile& before : old.Files) {
        if (before.Size < file.Size / 2 || before.Size > file.Size * 2) continue;
        candidates.emplace_back(CandidateRank(file, before), &before);
    }
    const size_t kept = std::min(candidates.size(), MaxMovedCandidates);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(kept), candidates.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::vector<uint64_t>* wanted = nullptr;
    if (kept > 0 && !SketchFor(file, cache, wanted, error)) return false;
    double best = MinResemblance;
    for (size_t k = 0; k < kept; ++k) {
        const std::vector<uint64_t>* sketch = nullptr;
        if (!SketchFor(*candidates[k].second, cache, sketch, error)) return false;
        const double resemblance = Resemblance(*wanted, *sketch);
        if (found == nullptr ? resemblance >= best : resemblance > best) {
            best = resemblance;
            found = candidates[k].second;
        }
    }
    return true;
}
