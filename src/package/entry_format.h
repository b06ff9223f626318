// Flag bits of the entry records, shared by the applier that reads them and
// the writer that makes them.
#pragma once

#include <cstdint>

// EntryFlags of a patched-file entry.
inline constexpr uint8_t HasWindowsFlag = 0x01;  // window pairs follow the fixed part and each variant
inline constexpr uint8_t OptionalFlag = 0x02;    // the upgrade can complete without this file
inline constexpr uint8_t QuietFlag = 0x04;       // no warning when an optional file is not built

// DecoderFlags of a source variant.
inline constexpr uint8_t SpansOutputFlag = 0x01;   // the size bound covers source and output together
inline constexpr uint8_t LiteralExtraFlag = 0x02;  // extra bytes are written as they are
