// The rva fields of the tables that x86-64 exception handlers read, found
// by following the exception directory: each function's unwind info names
// its handler and the handler's data, and the data of a C++ handler leads
// to the FuncInfo tables (unwind map, try blocks, their catch handlers, and
// the map of code addresses to states). A release that moves code moves
// every rva in them. The fields are found from what the transform leaves
// alone and from the targets of fields already found, so that the inverse
// finds the same ones once it knows those targets. Platform-neutral.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pe/reference_scan.h"

// Adds the tables' fields to fields (sorted by offset on entry and on
// return): only fields that lie in no code section, header or table the
// transform reads, and share no byte with another. A structure whose bytes
// meet a field is not followed. False past MaxReferenceFields, or when
// targetOf fails.
[[nodiscard]] bool AddHandlerTableFields(std::span<const uint8_t> file, const PeImage& image,
                                         const FieldTarget& targetOf, std::vector<ReferenceField>& fields);
