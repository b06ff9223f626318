// Lengths and reference fields of instructions in both modes, from tables of
// byte strings; every row is also checked cut short (no length) and followed
// by more bytes (the same result), which catches reads past the instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pe/x86_length.h"

namespace {

constexpr FieldKind None = FieldKind::None;
constexpr FieldKind Rel = FieldKind::Rel32;
constexpr FieldKind Rip = FieldKind::RipDisp32;

struct Expect {
    uint8_t Length = 0;
    FieldKind Field = None;
    uint8_t FieldOffset = 0;
};

// One byte string and what each mode makes of it.
struct Case {
    const char* Bytes;
    Expect X86;
    Expect X64;
};

std::vector<uint8_t> Parse(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (const char* at = hex; *at != '\0'; ++at) {
        if (*at == ' ') continue;
        bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(at, 2), nullptr, 16)));
        ++at;
    }
    return bytes;
}

std::string Describe(uint8_t length, FieldKind field, uint8_t offset)
{
    if (length == 0) return "invalid";
    std::string text = "length " + std::to_string(length);
    if (field == Rel) text += ", rel32 at " + std::to_string(offset);
    if (field == Rip) text += ", rip disp32 at " + std::to_string(offset);
    return text;
}

std::string Describe(const InstructionInfo& info)
{
    return Describe(info.Length, info.Field, info.FieldOffset);
}

void CheckMode(const std::vector<uint8_t>& bytes, CodeMode mode, const Expect& expect, const char* text)
{
    const char* name = mode == CodeMode::X64 ? "x64" : "x86";
    const InstructionInfo info = DecodeInstruction(bytes, mode);
    EXPECT_EQ(Describe(info), Describe(expect.Length, expect.Field, expect.FieldOffset)) << text << " (" << name << ")";
    if (expect.Length == 0) return;
    for (size_t cut = 0; cut < expect.Length; ++cut) {
        const std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(DecodeInstruction(shorter, mode).Length, 0) << text << " (" << name << ") cut to " << cut;
    }
    for (const uint8_t filler : {0x00, 0x66, 0xCC, 0xFF}) {
        std::vector<uint8_t> longer = bytes;
        longer.insert(longer.end(), 16, filler);
        EXPECT_EQ(Describe(DecodeInstruction(longer, mode)), Describe(info))
            << text << " (" << name << ") followed by " << int(filler);
    }
}

void CheckCases(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Parse(c.Bytes);
        CheckMode(bytes, CodeMode::X86, c.X86, c.Bytes);
        CheckMode(bytes, CodeMode::X64, c.X64, c.Bytes);
    }
}

TEST(DecodeInstruction, NearBranchesCarryRel32)
{
    CheckCases({
        {"E8 78 56 34 12", {5, Rel, 1}, {5, Rel, 1}},
        {"E9 00 00 00 80", {5, Rel, 1}, {5, Rel, 1}},
        {"0F 80 00 00 00 00", {6, Rel, 2}, {6, Rel, 2}},
        {"0F 8F 00 00 00 00", {6, Rel, 2}, {6, Rel, 2}},
        // Segment prefixes as branch hints, BND (F2), 67: still rel32.
        {"2E E8 00 00 00 00", {6, Rel, 2}, {6, Rel, 2}},
        {"3E 0F 84 00 00 00 00", {7, Rel, 3}, {7, Rel, 3}},
        {"F2 E9 00 00 00 00", {6, Rel, 2}, {6, Rel, 2}},
        {"67 E8 00 00 00 00", {6, Rel, 2}, {6, Rel, 2}},
        {"48 E8 00 00 00 00", {1}, {6, Rel, 2}},
        // 66: rel16 in both modes, and never a field.
        {"66 E8 34 12", {4}, {4}},
        {"66 0F 85 34 12", {5}, {5}},
        {"66 48 E8 00 00 00 00", {2}, {7}},
        // rel8 and far branches have no field.
        {"EB 10", {2}, {2}},
        {"74 10", {2}, {2}},
        {"E3 10", {2}, {2}},
        {"9A 00 00 00 00 34 12", {7}, {0}},
        {"66 9A 00 00 34 12", {6}, {0}},
        {"EA 00 00 00 00 34 12", {7}, {0}},
        {"FF 18", {2}, {2}},
        // XBEGIN's rel32 is not taken as a reference.
        {"C7 F8 00 00 00 00", {6}, {6}},
    });
}

TEST(DecodeInstruction, RipRelativeOperandsInX64Only)
{
    CheckCases({
        {"8B 05 78 56 34 12", {6}, {6, Rip, 2}},
        {"48 8B 05 00 00 00 00", {1}, {7, Rip, 3}},
        {"48 8D 0D 00 00 00 00", {1}, {7, Rip, 3}},
        {"FF 15 00 00 00 00", {6}, {6, Rip, 2}},
        {"FF 25 00 00 00 00", {6}, {6, Rip, 2}},
        {"8F 05 00 00 00 00", {6}, {6, Rip, 2}},
        // An immediate after the displacement leaves the field where it is.
        {"C7 05 00 00 00 00 01 00 00 00", {10}, {10, Rip, 2}},
        {"66 C7 05 00 00 00 00 01 00", {9}, {9, Rip, 3}},
        {"80 3D 00 00 00 00 01", {7}, {7, Rip, 2}},
        {"F7 05 00 00 00 00 01 00 00 00", {10}, {10, Rip, 2}},
        {"F7 35 00 00 00 00", {6}, {6, Rip, 2}},
        {"0F 10 05 00 00 00 00", {7}, {7, Rip, 3}},
        {"66 0F 38 00 05 00 00 00 00", {9}, {9, Rip, 5}},
        {"66 0F 3A 0F 05 00 00 00 00 08", {10}, {10, Rip, 5}},
        {"0F 0F 05 00 00 00 00 B4", {8}, {8, Rip, 3}},
        // [disp32] through a SIB is absolute in both modes; 67 makes the
        // address wrap at 4 GiB in X64 and is left alone.
        {"8B 04 25 00 00 00 00", {7}, {7}},
        {"67 8B 05 00 00 00 00", {3}, {7}},
        // MOV to and from control registers ignores mod: no displacement.
        {"0F 22 05", {3}, {3}},
        {"0F 20 C0", {3}, {3}},
    });
}

TEST(DecodeInstruction, AddressForms)
{
    CheckCases({
        {"8B 45 08", {3}, {3}},
        {"8B 85 00 01 00 00", {6}, {6}},
        {"8B 04 24", {3}, {3}},
        {"8B 44 24 08", {4}, {4}},
        {"8B 84 24 00 01 00 00", {7}, {7}},
        {"8B 04 65 00 00 00 00", {7}, {7}},
        {"8B 44 65 08", {4}, {4}},
        {"8B C1", {2}, {2}},
        {"4C 8B 6D 08", {1}, {4}},
        {"41 8B 04 24", {1}, {4}},
        // 67: 16-bit addressing in X86 ([disp16] in rm 110, no SIB), 32-bit in X64.
        {"67 8B 06 34 12", {5}, {3}},
        {"67 8B 47 08", {4}, {4}},
        {"67 8B 87 34 12 00 00", {5}, {7}},
        {"67 8B 04 24", {3}, {4}},
    });
}

TEST(DecodeInstruction, ImmediateSizes)
{
    CheckCases({
        {"B8 78 56 34 12", {5}, {5}},
        {"66 B8 34 12", {4}, {4}},
        {"48 B8 01 02 03 04 05 06 07 08", {1}, {10}},
        {"49 BF 01 02 03 04 05 06 07 08", {1}, {10}},
        {"66 48 B8 01 02 03 04 05 06 07 08", {2}, {11}},
        {"48 C7 C0 00 00 00 00", {1}, {7}},
        {"05 00 00 00 00", {5}, {5}},
        {"66 05 34 12", {4}, {4}},
        {"48 05 00 00 00 00", {1}, {6}},
        {"68 00 00 00 00", {5}, {5}},
        {"66 68 34 12", {4}, {4}},
        {"6A 01", {2}, {2}},
        {"69 C0 00 00 00 00", {6}, {6}},
        {"6B C0 01", {3}, {3}},
        {"81 C4 00 01 00 00", {6}, {6}},
        {"83 EC 20", {3}, {3}},
        {"C0 E0 04", {3}, {3}},
        {"D1 E0", {2}, {2}},
        {"CD 2E", {2}, {2}},
        // moffs: the address size.
        {"A0 01 02 03 04 05 06 07 08", {5}, {9}},
        {"A3 01 02 03 04 05 06 07 08", {5}, {9}},
        {"67 A1 01 02 03 04 05 06 07 08", {4}, {6}},
        {"C8 10 00 01", {4}, {4}},
        {"C2 08 00", {3}, {3}},
        {"66 C2 08 00", {4}, {4}},
        {"CA 08 00", {3}, {3}},
        // F6 and F7: only TEST (/0, /1) has an immediate.
        {"F6 C0 01", {3}, {3}},
        {"F6 C8 01", {3}, {3}},
        {"F6 D0", {2}, {2}},
        {"F7 C0 00 00 00 00", {6}, {6}},
        {"66 F7 C0 34 12", {5}, {5}},
        {"F7 D8", {2}, {2}},
        {"F7 74 24 08", {4}, {4}},
        // The 0F map's imm8 forms, SSE4a's two imm8 and 3DNow!'s suffix.
        {"0F BA E0 04", {4}, {4}},
        {"0F A4 C0 04", {4}, {4}},
        {"0F C6 C0 00", {4}, {4}},
        {"0F 70 C0 00", {4}, {4}},
        {"66 0F 78 C0 04 08", {6}, {6}},
        {"F2 0F 78 C1 04 08", {6}, {6}},
        {"0F 78 C0", {3}, {3}},
        {"0F 0F C1 9E", {4}, {4}},
        {"66 0F 3A 63 C1 0C", {6}, {6}},
        {"F2 0F 38 F1 C1", {5}, {5}},
    });
}

TEST(DecodeInstruction, VexEvexAndXop)
{
    CheckCases({
        {"C5 F8 58 05 00 00 00 00", {8}, {8, Rip, 4}},
        {"C5 F8 58 C0", {4}, {4}},
        {"C5 F8 77", {3}, {3}},
        {"C5 F9 72 D0 05", {5}, {5}},
        {"C4 E1 F9 7E C0", {5}, {5}},
        {"C4 E2 79 18 05 00 00 00 00", {9}, {9, Rip, 5}},
        {"C4 E3 79 0F 05 00 00 00 00 08", {10}, {10, Rip, 5}},
        {"62 F1 7C 48 58 05 00 00 00 00", {10}, {10, Rip, 6}},
        {"62 F1 7C 48 58 40 01", {7}, {7}},
        {"62 F3 7D 48 1E 44 24 01 05", {9}, {9}},
        {"8F E9 78 E2 C1", {5}, {5}},
        {"8F EA 78 10 C0 01 02 03 04", {9}, {9}},
        {"8F E8 78 C0 05 00 00 00 00 01", {10}, {10, Rip, 5}},
        // In X86 a next byte with mod other than 11 makes LES, LDS, BOUND.
        {"C4 05 00 00 00 00", {6}, {0}},
        {"C5 40 08", {3}, {0}},
        {"62 04 24 00 00 00 00", {3}, {0}},
        // No VEX after 66, F2, F3, F0 or REX; no map 0 or 4; XOP maps 8-10 only.
        {"66 C5 F8 58 C0", {0}, {0}},
        {"F3 C5 F8 58 C0", {0}, {0}},
        {"F0 C5 F8 58 C0", {0}, {0}},
        {"48 C5 F8 58 C0", {1}, {0}},
        {"C4 E0 78 58 C0", {0}, {0}},
        {"62 F4 7C 48 58 C0", {0}, {0}},
        {"8F EB 78 10 C0 01 02 03 04", {0}, {0}},
        {"8F 20", {0}, {0}},
    });
}

TEST(DecodeInstruction, Prefixes)
{
    CheckCases({
        {"66 90", {2}, {2}},
        {"F3 A4", {2}, {2}},
        {"F0 0F C1 08", {4}, {4}},
        {"F3 0F 1E FA", {4}, {4}},
        {"66 2E 0F 1F 84 00 00 00 00 00", {10}, {10}},
        {"66 66 2E 0F 1F 84 00 00 00 00 00", {11}, {11}},
        {"64 A1 30 00 00 00 00 00 00 00", {6}, {10}},
        {"65 48 8B 04 25 30 00 00 00", {2}, {9}},
        // 14 prefixes and an opcode fill the 15 bytes; 15 prefixes do not fit.
        {"66 66 66 66 66 66 66 66 66 66 66 66 66 66 90", {15}, {15}},
        {"66 66 66 66 66 66 66 66 66 66 66 66 66 66 66 90", {0}, {0}},
        {"66 66 66 66 66 66 66 66 66 66 66 66 66 B8 00 00", {0}, {0}},
        // X64: REX only directly before the opcode counts; a later prefix drops it.
        {"48 66 B8 34 12", {1}, {5}},
        {"40 66 05 34 12", {1}, {5}},
        {"48 40 B8 00 00 00 00", {1}, {7}},
        {"F3 0F B8 C0", {4}, {4}},
        {"F3 48 0F B8 C0", {2}, {5}},
    });
}

TEST(DecodeInstruction, UndefinedOpcodes)
{
    CheckCases({
        // Defined in X86 alone.
        {"06", {1}, {0}},
        {"07", {1}, {0}},
        {"0E", {1}, {0}},
        {"16", {1}, {0}},
        {"17", {1}, {0}},
        {"1E", {1}, {0}},
        {"1F", {1}, {0}},
        {"27", {1}, {0}},
        {"2F", {1}, {0}},
        {"37", {1}, {0}},
        {"3F", {1}, {0}},
        {"60", {1}, {0}},
        {"61", {1}, {0}},
        {"82 C0 01", {3}, {0}},
        {"CE", {1}, {0}},
        {"D4 0A", {2}, {0}},
        {"D5 0A", {2}, {0}},
        {"D6", {1}, {0}},
        // Undefined in both.
        {"0F 04", {0}, {0}},
        {"0F 0A", {0}, {0}},
        {"0F 24 C0", {0}, {0}},
        {"0F 36", {0}, {0}},
        {"0F 39", {0}, {0}},
        {"0F 3F", {0}, {0}},
        {"0F 7A C0", {0}, {0}},
        {"0F A6 00", {0}, {0}},
        {"0F B8 C0", {0}, {0}},
        {"0F 00 F0", {0}, {0}},
        {"0F 00 C0", {3}, {3}},
        {"8D C0", {0}, {0}},
        {"8D 00", {2}, {2}},
        {"C6 C8 00", {0}, {0}},
        {"C6 F8 01", {3}, {3}},
        {"FE D0", {0}, {0}},
        {"FE C8", {2}, {2}},
        {"FF F8", {0}, {0}},
        {"FF D8", {0}, {0}},
        {"FF E8", {0}, {0}},
        {"FF D0", {2}, {2}},
        {"0F 0B", {2}, {2}},
        {"F3 0F A7 C8", {4}, {4}},
    });
}

TEST(DecodeInstruction, EmptyAndOpenEndedSpans)
{
    EXPECT_EQ(DecodeInstruction({}, CodeMode::X86).Length, 0);
    EXPECT_EQ(DecodeInstruction({}, CodeMode::X64).Length, 0);
    // Prefixes that run to the end of the span.
    const std::vector<uint8_t> prefixes(40, 0x66);
    EXPECT_EQ(DecodeInstruction(prefixes, CodeMode::X64).Length, 0);
}

}  // namespace
