// The reference transform of a PE image: every reference field (see
// reference_scan.h) is overwritten by the label of its target, and the
// label-to-target table goes in front of the image. Unchanged code then
// encodes to unchanged bytes although the code around it moved, which is
// what a delta of two versions pays for otherwise. The old file's labels
// are its targets' ranks in address order, from the old file alone; the
// builder gives the new file's targets the labels of the old ones they
// match. Decoding needs the encoded bytes alone. Platform-neutral.
//
// The encoded form, little-endian:
//   0   "QRVX"
//   4   u8   version: 1, or 2 when the handlers' tables are labelled
//   5   u8   machine: 0 x86, 1 x86-64
//   6   u8   flags: bit 0, the exception directory's fields are labelled too;
//            bit 1 (version 2 alone), the rvas of the handlers' tables
//   7   u8   0
//   8   u32  the image's length
//   12  u32  the number of labels
//   16  the table: each label's target, as the difference from the one
//       before (the first from 0), zigzag-coded in LEB128
//   ..  the image, each field holding its label as u32 (a 64-bit field:
//       the label, then four zero bytes)
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pe/pe_image.h"
#include "pe/reference_scan.h"

// The newest version this code reads and writes. A version 2 form differs
// from a version 1 one in the fields of the handlers' tables alone, which
// the inverse finds in a second step, from targets it has decoded.
inline constexpr uint8_t TransformVersion = 2;
inline constexpr uint32_t TransformHeaderSize = 16;
// The header's flags are the sets of fields (reference_scan.h).
inline constexpr uint8_t TransformWithExceptions = ExceptionFields;
inline constexpr uint8_t TransformWithHandlerTables = HandlerTableFields;

[[nodiscard]] constexpr uint8_t TransformVersionOf(uint8_t sets)
{
    return (sets & TransformWithHandlerTables) != 0 ? 2 : 1;
}

// A table longer than this is damaged: no image has more targets than fields.
inline constexpr uint32_t MaxLabels = 2 * MaxReferenceFields;

// The most bytes the encoded form of an image of imageSize bytes can take,
// when the old file's encoding has oldLabels labels: the new table holds
// the old labels and at most one fresh one per field, and no two fields
// share a byte. The decoder's expected length for a transformed variant.
[[nodiscard]] constexpr uint64_t EncodedLengthBound(uint64_t imageSize, uint64_t oldLabels)
{
    constexpr uint64_t MaxTableEntryBytes = 10;  // a 64-bit LEB128 number
    return TransformHeaderSize + imageSize + MaxTableEntryBytes * (oldLabels + imageSize / 4);
}

// The label count an encoded form's header gives; 0 for bytes that are no
// encoded form.
[[nodiscard]] uint32_t LabelCountOf(std::span<const uint8_t> encoded);

enum class TransformResult {
    Done,
    NotTransformable,  // not an image of ours, or too many fields: leave the file alone
    Damaged,           // an encoded form that does not decode
    Refused,           // the sink refused a piece
};

// Takes an encoded or decoded form piece by piece, in order: the image goes
// through in pieces of a fixed size, so that beside the input only a few
// bytes per reference field are held. False stops the work.
using PieceSink = std::function<bool(std::span<const uint8_t>)>;
inline constexpr size_t TransformPieceSize = 64 * 1024;

// The old file's encoding: labels by rank.
// sets: ExceptionFields, HandlerTableFields (reference_scan.h).
[[nodiscard]] TransformResult EncodeByRank(std::span<const uint8_t> file, uint8_t sets, const PieceSink& sink);
[[nodiscard]] TransformResult EncodeByRank(std::span<const uint8_t> file, uint8_t sets, std::vector<uint8_t>& encoded);
// An encoding with labels the caller chose: labels[i] is fields[i]'s label,
// table[label] its target (table[labels[i]] must equal the field's target).
[[nodiscard]] TransformResult EncodeWithLabels(std::span<const uint8_t> file, const PeImage& image, uint8_t sets,
                                               std::span<const ReferenceField> fields,
                                               std::span<const uint32_t> labels, std::span<const uint64_t> table,
                                               std::vector<uint8_t>& encoded);
// Rebuilds the image from its encoded form.
[[nodiscard]] TransformResult DecodeTransformed(std::span<const uint8_t> encoded, const PieceSink& sink);
[[nodiscard]] TransformResult DecodeTransformed(std::span<const uint8_t> encoded, std::vector<uint8_t>& file);
// Whether the bytes begin as an encoded form does (what the decoder reads
// before it trusts anything).
[[nodiscard]] bool LooksTransformed(std::span<const uint8_t> bytes);
