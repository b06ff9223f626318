// The delta streams of a source variant: which stream carries what, how wide
// a number may be, and how a run is cut into pieces. The decoder, the stream
// writers, the encoder and the tests all follow these rules from here.
//
// Streams, each read sequentially from its start:
//   0  numbers: magnitude bytes of every command number and copy offset,
//      and the extra-length byte at the start of each group of copies
//   1  bits: third- and fourth-byte flags of numbers, one mode bit per run piece
//   2  bits: second-byte flag and sign of every number
//   3  run bytes          4  extra bytes that follow copies
// Bit streams fill their bytes from the least significant bit up.
//
// A command number c is a skip (0), a copy of c bytes (> 0) or a run of -c
// bytes (< 0). A number is its first magnitude byte, then, where the size
// bound allows a wider number, a flag for each further byte (the second's in
// stream 2, the third's and fourth's in stream 1) followed by that byte; its
// sign bit (stream 2) comes after all of them. The window addresses the
// source below its size and the output written so far from there on.
#pragma once

#include <algorithm>
#include <cstdint>

#include "package/entry_format.h"

namespace Stream {
inline constexpr int Numbers = 0;
inline constexpr int HighBits = 1;  // third- and fourth-byte flags, run piece modes
inline constexpr int LowBits = 2;   // second-byte flags and signs
inline constexpr int RunBytes = 3;
inline constexpr int ExtraBytes = 4;
}  // namespace Stream
static_assert(Stream::ExtraBytes + 1 == StreamCount);

// The bound that decides how many bytes a number may have: with SpansOutput
// the source and the output together, otherwise the larger of the two. In
// 64 bits, so that two large sizes cannot wrap to a small bound.
constexpr int64_t SizeBoundFor(int32_t sourceSize, int32_t outputLength, uint8_t decoderFlags)
{
    if ((decoderFlags & SpansOutputFlag) != 0) return static_cast<int64_t>(sourceSize) + outputLength;
    return std::max(sourceSize, outputLength);
}

// How many magnitude bytes a number may have under sizeBound.
constexpr int NumberBytesAllowed(int64_t sizeBound)
{
    if (sizeBound <= 0xFF) return 1;
    if (sizeBound <= 0xFFFF) return 2;
    if (sizeBound <= 0xFFFFFF) return 3;
    return 4;
}

// The largest magnitude a number can carry under sizeBound; magnitudes stay
// below 2^31.
constexpr uint32_t MaxMagnitude(int64_t sizeBound)
{
    const int bytes = NumberBytesAllowed(sizeBound);
    return bytes == 4 ? 0x7FFFFFFFu : (1u << (8 * bytes)) - 1;
}

// The length of the next piece of a run when rest bytes are still to come:
// pieces of pieceSize (at least 1), the last one taking the remainder and so
// holding pieceSize to 2 pieceSize - 1 bytes (or all of a shorter run).
constexpr int64_t NextRunPiece(int64_t rest, int64_t pieceSize)
{
    return rest < 2 * pieceSize ? rest : pieceSize;
}

// A copy is read and written in pieces of this many bytes, each read before
// it is written: a copy from the output may read what its own earlier
// pieces wrote, but no piece may reach past the output written before it.
inline constexpr int32_t CopyPieceSize = 1024;

// The longest run piece: twice the largest RunPieceSize, less one.
inline constexpr int32_t MaxRunPiece = 2 * 255 - 1;
// Extra bytes after a copy: their count is one byte.
inline constexpr int32_t MaxExtraBytes = 255;
