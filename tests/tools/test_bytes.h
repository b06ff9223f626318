// Bytes for tests: text as bytes, UTF-8 and UTF-16LE text, a file's bytes,
// and deterministic data of three kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::vector<uint8_t> Bytes(std::string_view text);
// The UTF-8 bytes of a u8 literal: narrow literals are Big5 in these sources.
inline std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
// UTF-16LE code units as the registry keeps them, with nothing added.
std::vector<uint8_t> Utf16Bytes(std::u16string_view units);
// The bytes of the file at path; none when it does not read.
std::vector<uint8_t> FileBytes(const std::string& path);
// Bytes that deflate cannot shrink.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);
// Text-like bytes: words from a small vocabulary, so that matches abound.
std::vector<uint8_t> TextBytes(size_t count, uint32_t seed);
// A short phrase repeated with a slow drift: very compressible.
std::vector<uint8_t> PatternBytes(size_t count);
