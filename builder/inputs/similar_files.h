// Finds, for a new file that an old version lacks by name, the old file it
// most likely came from (renamed or moved between folders), cheaply: size
// and name pick a few candidates, a sampled content sketch ranks them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "builder/inputs/folder_scan.h"

// The smallest hashes of content-defined anchors (about one per 64 bytes),
// sorted: an insertion moves the anchors with the content, so two versions
// of a file share most of them.
std::vector<uint64_t> ContentSketch(std::span<const uint8_t> bytes);

// The estimated share of anchors the two sketches have in common, 0..1.
double Resemblance(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);

// What the search keeps between new files: each old version's files by
// size, and each file's sketch, made once however many compare with it.
struct SimilarSearch {
    std::map<const FolderScan*, std::vector<const ScannedFile*>> BySize;
    std::map<std::string, std::vector<uint64_t>> Sketches;  // by full path
};

// Below this size a file is stored whole as before: a delta saves little.
inline constexpr int64_t MinMovedSize = 256;
// Candidates sketched per new file and old version, best names and sizes first.
inline constexpr size_t MaxMovedCandidates = 6;
// Below this resemblance a delta is unlikely to beat storing the file.
inline constexpr double MinResemblance = 0.3;

// The old file most like file, or nullptr when none resembles it enough.
// False, with error, when a file cannot be read.
[[nodiscard]] bool MostSimilarOld(const ScannedFile& file, const FolderScan& old, SimilarSearch& search,
                                  const ScannedFile*& found, std::string& error);
