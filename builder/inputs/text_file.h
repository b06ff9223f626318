// An input file of make read whole as text (the description, a .reg file),
// with the system's cause when it cannot be read.
#pragma once

#include <string>

// The file's bytes, unchanged. False, with error naming the file and the
// cause.
[[nodiscard]] bool ReadTextFile(const std::string& path, std::string& text, std::string& error);
