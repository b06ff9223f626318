// Reads one entry record of a folder section into the caller's entry and skips its
// bulk data, noting where it lies (StreamStart, BodyStart).
#pragma once

#include <cstdint>
#include <string>

#include "package/entry_format.h"
#include "package/entry_names.h"
#include "package/payload_reader.h"

// True for kinds 0, 1, 2, 3 and 5 when every read succeeded and every field
// is within the format's limits (at most 20 variants; names relative to the
// target folder and never leaving it). The kind byte goes to kind.
[[nodiscard]] bool ReadEntryRecord(PayloadReader& reader, CurrentEntry& entry, uint8_t& kind);
