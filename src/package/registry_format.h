// The body of a registry block (entry kind 5), shared by the applier, the
// writer, the inspector and the tests. Integers 32-bit little-endian,
// strings ShortStrings:
//
//   root key (4)   a predefined root key's 32-bit value, e.g. 0x80000002
//   sub-key        the key whose value must exist ...
//   value name     ... with a non-empty value (empty name: default value)
//   unused (4)     read and passed over
//   unused (1)     read and passed over
//   commands       code byte and operands, up to and including code 0:
//     0                                   end of the block
//     1  root key (4), sub-key            open that key for all access;
//                                         it becomes the current key
//     2  value name, type (4), length (4), set the value under the
//        data (length bytes, <= 1001)     current key, type as given
//     any other code                      passed over, no operands
//
// Until the first command 1 the current key is the header's key, opened
// for reading only. The command 0 ends the block exactly at its Length;
// the next entry record follows it.
#pragma once

#include <cstdint>

enum class RegistryCommandCode : uint8_t {
    End = 0,
    OpenKey = 1,
    SetValue = 2,
};

// The longest value data (and header value) a block may hold: the applier
// reads each into a buffer of this size.
inline constexpr uint32_t RegistryBufferSize = 1001;
