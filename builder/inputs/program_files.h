// Whether a file is a Windows program, told by its first bytes ("MZ"): the
// make sets its encoder, its memory estimate and its wide switch margin by
// it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

[[nodiscard]] bool StartsAsWindowsProgram(std::span<const uint8_t> bytes);
// The same for the file at path; one that cannot be read, or is too short
// to tell, counts as a program.
[[nodiscard]] bool IsWindowsProgramFile(const std::string& path);
