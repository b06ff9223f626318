// Instruction lengths from the opcode maps: prefixes, then the opcode's form
// from a table of its map, then ModRM, SIB, displacement and immediate.
#include "pe/x86_length.h"

#include <algorithm>
#include <array>

namespace {

// What follows an opcode; one entry per opcode of a map.
enum Form : uint8_t {
    Bad,  // undefined in this mode
    Opc,  // the opcode alone
    Mrm,  // ModRM (SIB, displacement)
    MrB,  // ModRM, imm8
    MrW,  // ModRM, two imm8 (SSE4a's EXTRQ and INSERTQ)
    MrZ,  // ModRM, imm16 or imm32 by operand size
    Reg,  // ModRM whose mod is ignored: no SIB, no displacement (MOV to and from CR, DR)
    ImB,  // imm8 or rel8
    ImW,  // imm16
    ImZ,  // imm16 or imm32
    ImV,  // imm16, imm32 or imm64 (MOV r, imm)
    RlZ,  // rel16 or rel32: the near branches whose rel32 is a reference field
    Far,  // ptr16:16 or ptr16:32
    Mof,  // moffs: an address of the address size
    Ent,  // imm16, imm8 (ENTER)
    G3B,  // ModRM; imm8 for /0 and /1 (TEST) only
    G3Z,  // ModRM; imm16 or imm32 for /0 and /1 only
    Vex,  // VEX or EVEX; in X86 LES, LDS or BOUND unless the next byte's mod is 11
    Pfx,  // a prefix or an escape, consumed before the table is read
};

// The one-byte map in X86, a row per high nibble. 40-4F are INC and DEC
// here and REX in X64.
constexpr std::array<Form, 256> OneByteX86 = {
    Mrm, Mrm, Mrm, Mrm, ImB, ImZ, Opc, Opc, Mrm, Mrm, Mrm, Mrm, ImB, ImZ, Opc, Pfx,  // 0x
    Mrm, Mrm, Mrm, Mrm, ImB, ImZ, Opc, Opc, Mrm, Mrm, Mrm, Mrm, ImB, ImZ, Opc, Opc,  // 1x
    Mrm, Mrm, Mrm, Mrm, ImB, ImZ, Pfx, Opc, Mrm, Mrm, Mrm, Mrm, ImB, ImZ, Pfx, Opc,  // 2x
    Mrm, Mrm, Mrm, Mrm, ImB, ImZ, Pfx, Opc, Mrm, Mrm, Mrm, Mrm, ImB, ImZ, Pfx, Opc,  // 3x
    Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc,  // 4x
    Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc,  // 5x
    Opc, Opc, Vex, Mrm, Pfx, Pfx, Pfx, Pfx, ImZ, MrZ, ImB, MrB, Opc, Opc, Opc, Opc,  // 6x
    ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB,  // 7x
    MrB, MrZ, MrB, MrB, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // 8x
    Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Far, Opc, Opc, Opc, Opc, Opc,  // 9x
    Mof, Mof, Mof, Mof, Opc, Opc, Opc, Opc, ImB, ImZ, Opc, Opc, Opc, Opc, Opc, Opc,  // Ax
    ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImV, ImV, ImV, ImV, ImV, ImV, ImV, ImV,  // Bx
    MrB, MrB, ImW, Opc, Vex, Vex, MrB, MrZ, Ent, Opc, ImW, Opc, Opc, ImB, Opc, Opc,  // Cx
    Mrm, Mrm, Mrm, Mrm, ImB, ImB, Opc, Opc, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // Dx
    ImB, ImB, ImB, ImB, ImB, ImB, ImB, ImB, RlZ, RlZ, Far, ImB, Opc, Opc, Opc, Opc,  // Ex
    Pfx, Opc, Pfx, Pfx, Opc, Opc, G3B, G3Z, Opc, Opc, Opc, Opc, Opc, Opc, Mrm, Mrm,  // Fx
};

// What X64 drops of the one-byte map: the segment pushes and pops, BCD
// arithmetic, PUSHA/POPA, the far pointers, INTO, SALC and the 82 alias.
constexpr uint8_t NotInX64[] = {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F,
                                0x60, 0x61, 0x82, 0x9A, 0xCE, 0xD4, 0xD5, 0xD6, 0xEA};

constexpr std::array<Form, 256> OneByteX64 = [] {
    std::array<Form, 256> map = OneByteX86;
    for (const uint8_t opcode : NotInX64) map[opcode] = Bad;
    return map;
}();

// The 0F map, the same in both modes; 38 and 3A escape to their own maps,
// 0F is 3DNow! (ModRM, then its opcode as an imm8).
constexpr std::array<Form, 256> TwoByte = {
    Mrm, Mrm, Mrm, Mrm, Bad, Opc, Opc, Opc, Opc, Opc, Bad, Opc, Bad, Mrm, Opc, MrB,  // 0x
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // 1x
    Reg, Reg, Reg, Reg, Bad, Bad, Bad, Bad, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // 2x
    Opc, Opc, Opc, Opc, Opc, Opc, Bad, Opc, Pfx, Bad, Pfx, Bad, Bad, Bad, Bad, Bad,  // 3x
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // 4x
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // 5x
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // 6x
    MrB, MrB, MrB, MrB, Mrm, Mrm, Mrm, Opc, Mrm, Mrm, Bad, Bad, Mrm, Mrm, Mrm, Mrm,  // 7x
    RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ, RlZ,  // 8x
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // 9x
    Opc, Opc, Opc, Mrm, MrB, Mrm, Mrm, Mrm, Opc, Opc, Opc, Mrm, MrB, Mrm, Mrm, Mrm,  // Ax
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, MrB, Mrm, Mrm, Mrm, Mrm, Mrm,  // Bx
    Mrm, Mrm, MrB, Mrm, MrB, MrB, MrB, Mrm, Opc, Opc, Opc, Opc, Opc, Opc, Opc, Opc,  // Cx
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // Dx
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // Ex
    Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm, Mrm,  // Fx
};

constexpr size_t MaxLength = 15;

// The opcode maps an opcode byte can belong to. The VEX, EVEX and XOP ones
// keep their map number (VEX and EVEX 1-6, XOP 8-10).
enum Map : uint8_t { OneByteMap = 0, Map0F = 1, Map0F38 = 2, Map0F3A = 3, Map5 = 5, Map6 = 6, Xop8 = 8, Xop9 = 9, XopA = 10 };

struct Prefixes {
    bool Operand16 = false;  // 66
    bool Address = false;    // 67
    bool Rep = false;        // F3
    bool Repne = false;      // F2
    bool Lock = false;       // F0
    uint8_t Rex = 0;         // X64: 40-4F, only when directly before the opcode
};

bool RexW(const Prefixes& prefixes)
{
    return (prefixes.Rex & 0x08) != 0;
}

// Reads the legacy prefixes and REX; false when they fill the whole span.
bool ReadPrefixes(std::span<const uint8_t> code, bool x64, size_t& at, Prefixes& prefixes)
{
    for (; at < code.size(); ++at) {
        const uint8_t byte = code[at];
        if (x64 && (byte & 0xF0) == 0x40) {
            prefixes.Rex = byte;
            continue;
        }
        switch (byte) {
        case 0x66: prefixes.Operand16 = true; break;
        case 0x67: prefixes.Address = true; break;
        case 0xF3: prefixes.Rep = true; break;
        case 0xF2: prefixes.Repne = true; break;
        case 0xF0: prefixes.Lock = true; break;
        case 0x2E: case 0x36: case 0x3E: case 0x26: case 0x64: case 0x65: break;
        default: return true;
        }
        // A REX that a legacy prefix follows is ignored.
        prefixes.Rex = 0;
    }
    return false;
}

// Form of an opcode of a VEX, EVEX or XOP map. VZEROUPPER and VZEROALL
// (map 1, 77) have no ModRM.
Form EncodedForm(uint8_t map, uint8_t opcode)
{
    switch (map) {
    case Map0F:
        if (opcode == 0x77) return Opc;
        if ((opcode >= 0x70 && opcode <= 0x73) || opcode == 0xC2 || (opcode >= 0xC4 && opcode <= 0xC6)) return MrB;
        return Mrm;
    case Map0F38: case Map5: case Map6: case Xop9: return Mrm;
    case Map0F3A: case Xop8: return MrB;
    case XopA: return MrZ;  // imm32: a 66 prefix is refused before these
    default: return Bad;
    }
}

// Reads a VEX (C4, C5), EVEX (62) or XOP (8F) prefix at `at`, and the opcode
// after it; returns its form, or Bad. None of them may follow 66, F2, F3,
// F0 or REX.
Form ReadEncoded(std::span<const uint8_t> code, const Prefixes& prefixes, size_t& at, uint8_t& map, uint8_t& opcode)
{
    if (prefixes.Operand16 || prefixes.Rep || prefixes.Repne || prefixes.Lock || prefixes.Rex != 0) return Bad;
    const uint8_t escape = code[at];
    const size_t payload = escape == 0xC5 ? 1 : escape == 0x62 ? 3 : 2;
    if (at + 1 + payload >= code.size()) return Bad;
    const uint8_t first = code[at + 1];
    switch (escape) {
    case 0xC5: map = Map0F; break;
    case 0xC4: map = first & 0x1F; if (map < Map0F || map > Map0F3A) return Bad; break;
    case 0x62: map = first & 0x07; if (map == 0 || map == 4 || map == 7) return Bad; break;
    default: map = first & 0x1F; if (map < Xop8 || map > XopA) return Bad; break;
    }
    at += 1 + payload;
    opcode = code[at++];
    return EncodedForm(map, opcode);
}

// ModRM encodings a legacy opcode does not define: they are invalid even
// though their length could be read.
bool ModRmDefined(uint8_t map, uint8_t opcode, uint8_t modrm)
{
    const uint8_t mod = modrm >> 6;
    const uint8_t reg = (modrm >> 3) & 7;
    if (map == Map0F) {
        if (opcode == 0x00) return reg < 6;
        return (opcode != 0xA6 && opcode != 0xA7) || mod == 3;  // VIA PadLock: registers only
    }
    if (map != OneByteMap) return true;
    switch (opcode) {
    case 0x8D: return mod != 3;                      // LEA takes memory only
    case 0x8F: return reg == 0;                      // POP; other regs are XOP, read before
    case 0xC6: case 0xC7: return reg == 0 || modrm == 0xF8;  // MOV; XABORT, XBEGIN
    case 0xFE: return reg < 2;
    case 0xFF: return reg != 7 && (mod != 3 || (reg != 3 && reg != 5));  // far CALL, JMP take memory
    default: return true;
    }
}

// Bytes from the ModRM byte at `at` to the end of the address (SIB,
// displacement), 0 when they run past the span; ripAt is set to the offset
// of a RIP-relative disp32 from `at`.
size_t AddressLength(std::span<const uint8_t> code, size_t at, bool x64, bool address, size_t& ripAt)
{
    const uint8_t modrm = code[at];
    const uint8_t mod = modrm >> 6;
    const uint8_t rm = modrm & 7;
    size_t length = 1;
    if (mod == 3) return length;
    if (!x64 && address) {
        // 16-bit addressing: no SIB; [disp16] in place of [bp].
        length += mod == 1 ? 1 : mod == 2 || rm == 6 ? 2 : 0;
    } else if (rm == 4) {
        if (at + 1 >= code.size()) return 0;
        const bool noBase = (code[at + 1] & 7) == 5 && mod == 0;
        length += 1 + (mod == 1 ? 1 : mod == 2 || noBase ? 4 : 0);
    } else if (mod == 0 && rm == 5) {
        if (x64 && !address) ripAt = 1;
        length += 4;
    } else {
        length += mod == 1 ? 1 : mod == 2 ? 4 : 0;
    }
    return at + length <= code.size() ? length : 0;
}

// Size of the immediate (or relative, or far pointer) after the address.
size_t ImmediateSize(Form form, uint8_t modrm, bool x64, const Prefixes& prefixes)
{
    const size_t z = prefixes.Operand16 && !RexW(prefixes) ? 2 : 4;
    switch (form) {
    case MrB: case ImB: return 1;
    case MrW: case ImW: return 2;
    case MrZ: case ImZ: case RlZ: return z;
    case ImV: return RexW(prefixes) ? 8 : z;
    case Far: return prefixes.Operand16 ? 4 : 6;
    case Mof: return x64 ? (prefixes.Address ? 4 : 8) : (prefixes.Address ? 2 : 4);
    case Ent: return 3;
    case G3B: return ((modrm >> 3) & 7) < 2 ? 1 : 0;
    case G3Z: return ((modrm >> 3) & 7) < 2 ? z : 0;
    default: return 0;
    }
}

bool HasModRm(Form form)
{
    return form == Mrm || form == MrB || form == MrW || form == MrZ || form == Reg || form == G3B || form == G3Z;
}

// The opcode at the position, through its escapes and encodings: its map,
// its byte and the form that says what follows; Bad when none decodes.
// encoded: a VEX, EVEX or XOP encoding.
Form ReadOpcode(std::span<const uint8_t> code, bool x64, const Prefixes& prefixes, size_t& at, uint8_t& map,
                uint8_t& opcode, bool& encoded)
{
    map = OneByteMap;
    opcode = code[at];
    Form form = (x64 ? OneByteX64 : OneByteX86)[opcode];
    // VEX and EVEX in X86, and XOP in both, take the place of encodings
    // whose next byte would be a ModRM with mod 11 (LES, LDS, BOUND) or a
    // reg field POP does not define.
    const bool hasNext = at + 1 < code.size();
    encoded = false;
    if (form == Vex && !x64 && hasNext && (code[at + 1] >> 6) != 3) {
        form = Mrm;
        ++at;
    } else if (form == Vex || (opcode == 0x8F && hasNext && (code[at + 1] & 0x1F) >= Xop8)) {
        form = ReadEncoded(code, prefixes, at, map, opcode);
        encoded = true;
    } else if (opcode == 0x0F) {
        if (++at >= code.size()) return Bad;
        opcode = code[at++];
        map = Map0F;
        form = TwoByte[opcode];
        if (opcode == 0x38 || opcode == 0x3A) {
            if (at >= code.size()) return Bad;
            map = opcode == 0x38 ? Map0F38 : Map0F3A;
            form = opcode == 0x38 ? Mrm : MrB;
            opcode = code[at++];
        } else if (opcode == 0x78 && (prefixes.Operand16 || prefixes.Repne)) {
            form = MrW;  // EXTRQ, INSERTQ with their two imm8
        } else if (opcode == 0xB8 && !prefixes.Rep) {
            form = Bad;  // POPCNT alone: JMPE belongs to IA-64
        }
    } else {
        ++at;
    }
    return form;
}

}  // namespace

InstructionInfo DecodeInstruction(std::span<const uint8_t> code, CodeMode mode)
{
    const bool x64 = mode == CodeMode::X64;
    // Past 15 bytes nothing decodes, so the span is cut there.
    code = code.first(std::min(code.size(), MaxLength));
    Prefixes prefixes;
    size_t at = 0;
    if (!ReadPrefixes(code, x64, at, prefixes)) return {};
    uint8_t map = OneByteMap;
    uint8_t opcode = 0;
    bool encoded = false;
    const Form form = ReadOpcode(code, x64, prefixes, at, map, opcode, encoded);
    if (form == Bad) return {};

    InstructionInfo info;
    uint8_t modrm = 0;
    if (HasModRm(form)) {
        if (at >= code.size()) return {};
        modrm = code[at];
        if (!encoded && !ModRmDefined(map, opcode, modrm)) return {};
        size_t ripAt = 0;
        const size_t address = form == Reg ? 1 : AddressLength(code, at, x64, prefixes.Address, ripAt);
        if (address == 0) return {};
        if (ripAt != 0) {
            info.Field = FieldKind::RipDisp32;
            info.FieldOffset = static_cast<uint8_t>(at + ripAt);
        }
        at += address;
    }
    const size_t immediate = ImmediateSize(form, modrm, x64, prefixes);
    if (form == RlZ && !prefixes.Operand16) {
        info.Field = FieldKind::Rel32;
        info.FieldOffset = static_cast<uint8_t>(at);
    }
    if (at + immediate > code.size()) return {};
    info.Length = static_cast<uint8_t>(at + immediate);
    return info;
}
