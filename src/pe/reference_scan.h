// The reference fields of a PE image: every field that holds an address in
// the image, found from what the transform never changes (the headers, the
// relocation table, the exception directory's place, and the opcode bytes
// of the code), so that the same fields are found in the image and in its
// encoded form. Platform-neutral.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pe/pe_image.h"

enum class ReferenceKind : uint8_t {
    Rel32,      // a call's, jump's or conditional jump's rel32
    RipDisp32,  // an x86-64 operand's RIP-relative disp32
    Abs32,      // a HIGHLOW relocation: an address in the image
    Abs64,      // a DIR64 relocation
    Rva32,      // a field of the x86-64 exception directory: an rva
};

struct ReferenceField {
    uint32_t Offset = 0;   // in the file
    uint32_t NextRva = 0;  // Rel32, RipDisp32: the rva the field counts from (the instruction's end)
    ReferenceKind Kind = ReferenceKind::Rel32;
};

// Which fields are found beside the relocations' and the code's.
inline constexpr uint8_t ExceptionFields = 0x01;     // the x86-64 exception directory's
inline constexpr uint8_t HandlerTableFields = 0x02;  // the rvas in the handlers' tables (handler_tables.h)

// What a field found so far points at; false when that cannot be known
// (the inverse: a label out of range). Empty: what the file's bytes say.
using FieldTarget = std::function<bool(const ReferenceField&, uint64_t&)>;

// Past this many fields an image is not transformed: the applier keeps a
// few bytes per field.
inline constexpr uint32_t MaxReferenceFields = 1u << 22;

// Finds every reference field: the relocations' (those that lie in no
// header and no table), with ExceptionFields the exception directory's,
// and those of a linear sweep of the code sections, which skips the fields
// before and steps over what does not decode; then with HandlerTableFields
// those of the handlers' tables, found through the targets of the fields
// before (targetOf gives them). In file order, no two sharing a byte.
// False when there are more than MaxReferenceFields, code sections that
// share bytes give fields that overlap, or targetOf fails.
[[nodiscard]] bool FindReferenceFields(std::span<const uint8_t> file, const PeImage& image, uint8_t sets,
                                       std::vector<ReferenceField>& fields, const FieldTarget& targetOf = {});

[[nodiscard]] constexpr uint32_t FieldSize(ReferenceKind kind)
{
    return kind == ReferenceKind::Abs64 ? 8 : 4;
}

// What the field points at, as an rva (wrapping as the machine does); and
// the field's bytes for a target (FieldSize of them).
// A stretch of the file, from Start to End.
struct FileSpan {
    uint64_t Start = 0;
    uint64_t End = 0;
};

[[nodiscard]] constexpr bool Overlaps(const FileSpan& a, const FileSpan& b)
{
    return a.Start < b.End && b.Start < a.End;
}

// What the inverse reads before it rewrites anything, so no field may lie
// there but the exception directory's own: the headers, and the relocation
// table and exception directory where there are some.
[[nodiscard]] std::vector<FileSpan> TableSpans(const PeImage& image);

[[nodiscard]] uint64_t TargetOf(std::span<const uint8_t> file, const PeImage& image, const ReferenceField& field);
void StoreTarget(uint8_t* bytes, const PeImage& image, const ReferenceField& field, uint64_t target);
