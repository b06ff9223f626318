// Registry changes: the action of the registry pass, which applies the
// registry blocks of a folder section after every file has been committed.
//
// Body of a registry block (entry kind 5; integers 32-bit little-endian,
// strings ShortStrings):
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

#include "app/result_code.h"
#include "package/entry_reader.h"

enum class RegistryCommandCode : uint8_t {
    End = 0,
    OpenKey = 1,
    SetValue = 2,
};

// The block's value buffer: the header value and each value's data.
inline constexpr uint32_t RegistryBufferSize = 1001;

// Kind 5: reads the block at State.Entry.BodyStart and applies it, leaving
// the payload position behind its command 0. Every key it opens is closed
// when it returns. Results: 0; 1 (the body cannot be read, data longer than
// 1001 bytes, or commands that do not end exactly at the block's end); 40 (the header's value is missing or empty); 41 (a key
// cannot be opened for all access, or a value cannot be set). Other kinds:
// 0 at once.
[[nodiscard]] ResultCode ApplyRegistryBlock(int folderIndex, EntryKind kind);

// For the check pass: walks the current registry block's commands without
// opening a key or setting a value, so that a block that does not end where
// its Length says is refused before anything changes. Leaves the payload
// position at the end of the block. Results: 0 or 1.
[[nodiscard]] ResultCode CheckRegistryBlock();
