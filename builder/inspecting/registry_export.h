// `qrvbuild inspect --reg`: a package's registry changes as a "Windows
// Registry Editor Version 5.00" file that regedit (or reg import) takes to
// the same values the applier sets.
#pragma once

#include <string>

#include "builder/reading/package_reading.h"

// The file's text in UTF-8 (lines end in CR LF). String data, stored in
// Big5 for the applier's ANSI calls, is written as regedit writes it:
// REG_SZ as "text", REG_EXPAND_SZ and REG_MULTI_SZ as hex(2) and hex(7) of
// UTF-16LE; other types as dword: or hex(type): of their bytes. Each
// block's check is a comment: importing the file sets values and does not
// check.
std::string RegistryExportText(const PackageContents& contents);

// One SetValue item as a line of such a file ("name"=data, UTF-8, on one
// line), as inspect shows values.
std::string RegistryValueLine(const RegistryItem& item);

// The file as regedit saves it: UTF-16LE with its byte-order mark.
std::string RegistryExportFile(const PackageContents& contents);
