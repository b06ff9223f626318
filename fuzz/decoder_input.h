// The delta decoder target's input, shared by the target and the seed
// extractor: a fixed head with the variant fields the decoder takes and the
// lengths of the five streams, then the streams one after another, then
// the source file's bytes (all that is left). Integers little-endian.
//
//   0  4   SourceSize (signed): the window's boundary, as the variant says
//   4  4   expected length (signed), lowered to the output cap
//   8  2   GroupSize
//  10  1   DecoderFlags
//  11  1   RunPieceSize
//  12  20  length of stream 0-4 (unsigned), each cut to the bytes left
#pragma once

#include <cstdint>

namespace DecoderInput {
inline constexpr int SourceSize = 0;
inline constexpr int ExpectedLength = 4;
inline constexpr int GroupSize = 8;
inline constexpr int DecoderFlags = 10;
inline constexpr int RunPieceSize = 11;
inline constexpr int StreamLengths = 12;
inline constexpr int HeadSize = 32;
}  // namespace DecoderInput
