// The package at the end of the program's own file: trailer, header, the
// payload copied or inflated into the delete-on-close PayloadFile, the two
// text blocks, and the reads every payload reader uses.
#pragma once

#include <cstdint>
#include <string>

#include "base/result_code.h"

// Reads State.PackagePath's package. Sets State.Header, State.PayloadFile,
// State.FolderRecordsStart and State.Description (text block 2 with its zero
// bytes turned into 0x01; empty when it has no bytes). Results: 0, 15, 16,
// 39, 1, 14.
[[nodiscard]] ResultCode LoadPackage();
// Reads count bytes at the PayloadFile's position. A read that delivers fewer
// bytes than asked fails too, so a payload cut short is never read as data.
[[nodiscard]] bool ReadPayloadBytes(void* buffer, int32_t count);
// Reads one ShortString (length byte and that many bytes); the value ends at
// the first zero byte among them.
[[nodiscard]] bool ReadPayloadString(std::string& text);
// Reads a 32-bit little-endian integer.
[[nodiscard]] bool ReadPayloadU32(uint32_t& value);
