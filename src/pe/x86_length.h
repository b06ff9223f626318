// The length of one x86 or x86-64 instruction and where its reference field
// lies, for the linear sweep over a PE image's code. The builder and the
// applier both sweep with this decoder, so that they find the same fields in
// the same bytes; it is table-driven, allocates nothing and reads no byte past
// the instruction it decodes.
#pragma once

#include <cstdint>
#include <span>

enum class CodeMode : uint8_t { X86, X64 };

// Where an instruction's reference field lies, if it has one.
enum class FieldKind : uint8_t { None, Rel32, RipDisp32 };

struct InstructionInfo {
    uint8_t Length = 0;        // 0: the bytes do not decode (invalid, or cut short by the span's end)
    FieldKind Field = FieldKind::None;
    uint8_t FieldOffset = 0;   // offset of the 4-byte field from the instruction's first byte
};

// Decodes the instruction at the start of code. Rel32 is the displacement of
// a near call (E8), jump (E9) or conditional jump (0F 80-8F) with a 32-bit
// operand. An operand-size prefix (66) makes these branches rel16 in both
// modes, as AMD processors decode them (Intel ones ignore it in 64-bit mode);
// such a branch never has a field, so the two readings differ in length
// alone. RipDisp32 is the disp32 of a ModRM with mod 00 and rm 101 in X64,
// in the legacy maps and under VEX, EVEX and XOP alike; under an
// address-size prefix (67) that address wraps at 4 GiB and is left alone.
// Longer than 15 bytes, or an opcode the mode does not define, is Length 0.
// The 0F 38 and 0F 3A maps and the VEX, EVEX and XOP maps are taken as
// defined throughout, since their undefined rows would not change a length.
[[nodiscard]] InstructionInfo DecodeInstruction(std::span<const uint8_t> code, CodeMode mode);
