// Files named in UTF-8, as qrvbuild names them on every platform. On Windows
// they go through the wide interface, so that any name and any length
// works. The applier never uses these: it stays on the ANSI interface that
// the 95/98/Me family has, and its build leaves this out.
#pragma once

#include <string>

#include "support/file_ops.h"

// As OpenReadOnly, for a path in UTF-8.
[[nodiscard]] FileHandle OpenReadOnlyUtf8(const std::string& path);

#ifdef _WIN32
std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const wchar_t* wide);
// A path as the wide file calls take it: a long one made full and given the
// \\?\ (or \\?\UNC\) form, which lifts the MAX_PATH limit.
std::wstring SystemPath(const std::string& utf8);
#endif
