// The applier stub as a Windows program: which processor it is built for,
// read from its PE header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class StubArch { Unknown, X86, X64 };

StubArch StubArchOf(std::span<const uint8_t> image);
// "x86", "x64" or "unknown", as --arch names them.
const char* StubArchName(StubArch arch);
// For messages: "32-bit (x86)", "64-bit (x64)", "of an unknown processor".
std::string StubArchDescription(StubArch arch);
