// The builder's side of the reference transform: the new file's targets
// take the labels of the old file's targets they match, so that code the
// release did not change encodes to the bytes it had in the old file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pe/reference_transform.h"

struct LabelledImage {
    std::vector<uint8_t> Encoded;
    // How many of the new file's distinct targets matched an old one, of how many.
    size_t Matched = 0;
    size_t Targets = 0;
};

// Encodes newFile with labels matched to oldFile's (which the applier
// encodes by rank): a target matches by the bytes at it, then by the bytes
// around the fields that point at it, then by its distance from a matched
// neighbour. Targets left unmatched take fresh labels after the old ones.
// sets names the fields beside the relocations' and the code's
// (reference_scan.h). Without byAlignment the files are not aligned (a
// suffix sort and a scan of their own, about half of a whole encode's
// time): a few more targets stay unmatched. NotTransformable when either
// file is no image of ours, or they are of two machines.
[[nodiscard]] TransformResult EncodeMatched(std::span<const uint8_t> oldFile, std::span<const uint8_t> newFile,
                                            uint8_t sets, LabelledImage& result, bool byAlignment = true);
