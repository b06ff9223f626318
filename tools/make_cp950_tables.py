#!/usr/bin/env python3
"""Writes the code page 950 tables builder/names/name_conversion.cpp converts
with: the whole mapping as the build machine's glibc iconv ("CP950") has it,
in both directions, so that a builder without iconv (the Windows one)
converts names as the Linux one did with iconv itself. The same header holds
the applier's smaller form of the decoding (src/support/code_page_950.cpp):
every pair in one dense table of UTF-16 units, and the few codes that
decode to a character iconv encodes as another code.

    make_cp950_tables.py OUT.h

Decoding: every single byte, and every byte iconv does not read alone
followed by every second byte, kept when iconv reads the pair as one
character. Encoding: every Unicode scalar value, each converted alone, so
that where several Big5 codes decode to one character the table holds the
code iconv's encoder picks. Code points iconv accepts but writes nothing for
(glibc drops the tag characters U+E0000-U+E007F) are kept with the code
Dropped."""
import ctypes
import os
import sys

DROPPED = 0xFFFF


class Converter:
    """One iconv descriptor; convert() returns the output of one whole input,
    or None when iconv refuses it (an invalid or incomplete sequence)."""

    def __init__(self, to, source):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        pointer, size = ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)
        self.iconv = libc.iconv
        self.iconv.restype = ctypes.c_ssize_t
        self.iconv.argtypes = [ctypes.c_void_p, pointer, size, pointer, size]
        self.handle = libc.iconv_open(to.encode(), source.encode())
        if self.handle in (None, ctypes.c_void_p(-1).value):
            sys.exit(f"make_cp950_tables: iconv cannot convert from {source} to {to}")
        self.input = ctypes.create_string_buffer(8)
        self.output = ctypes.create_string_buffer(64)
        self.in_pointer, self.in_left = ctypes.c_void_p(), ctypes.c_size_t()
        self.out_pointer, self.out_left = ctypes.c_void_p(), ctypes.c_size_t()
        # Made once: a million calls, where ctypes' own cost is most of the time.
        self.arguments = [ctypes.byref(v) for v in (self.in_pointer, self.in_left, self.out_pointer, self.out_left)]

    def convert(self, data):
        ctypes.memmove(self.input, data, len(data))
        self.in_pointer.value, self.in_left.value = ctypes.addressof(self.input), len(data)
        self.out_pointer.value, self.out_left.value = ctypes.addressof(self.output), len(self.output)
        # No state to reset between calls: Big5 has no shifts.
        if self.iconv(self.handle, *self.arguments) == -1 or self.in_left.value != 0:
            return None
        return self.output.raw[:len(self.output) - self.out_left.value]


def decode_table():
    """{code: scalar value}; a single byte is its own code, a pair is
    lead << 8 | trail."""
    decoder = Converter("UTF-32LE", "CP950")
    table = {}
    for byte in range(0x100):
        out = decoder.convert(bytes([byte]))
        if out is not None:
            if len(out) != 4:
                sys.exit(f"make_cp950_tables: byte {byte:02X} decodes to {len(out) // 4} characters")
            table[byte] = int.from_bytes(out, "little")
    if 0 not in table:
        sys.exit("make_cp950_tables: byte 00 does not decode alone, so a pair's code could be a single byte's")
    for lead in range(0x100):
        if lead in table:
            continue  # read alone: a pair starting with it is two characters
        for trail in range(0x100):
            out = decoder.convert(bytes([lead, trail]))
            if out is None:
                continue
            if len(out) != 4:
                sys.exit(f"make_cp950_tables: {lead:02X}{trail:02X} decodes to {len(out) // 4} characters")
            table[lead << 8 | trail] = int.from_bytes(out, "little")
    return table


def encode_table():
    """{scalar value: code}, DROPPED where iconv accepts the character and
    writes nothing."""
    encoder = Converter("CP950", "UTF-32LE")
    table = {}
    for value in range(0x110000):
        if 0xD800 <= value <= 0xDFFF:
            continue
        out = encoder.convert(value.to_bytes(4, "little"))
        if out is None:
            continue
        if len(out) > 2 or (len(out) == 2 and out[0] < 0x80) or out == b"\xff\xff":
            sys.exit(f"make_cp950_tables: U+{value:04X} encodes to {out.hex()}, which the table cannot hold")
        table[value] = int.from_bytes(out, "big") if out else DROPPED
    return table


def rows(values):
    items = [f"0x{v:04X}," for v in values]
    return "\n".join("    " + " ".join(items[i:i + 12]) for i in range(0, len(items), 12))


def dense_rows(decoded, encoded):
    """The pairs of lead bytes DENSE_LEADS and trail bytes DENSE_TRAILS, lead
    by lead, as UTF-16 units (0 where iconv reads none), and the codes whose
    character encodes to another code."""
    pairs = [c for c in decoded if c > 0xFF]
    if min(c >> 8 for c in pairs) < DENSE_LEADS[0] or max(c >> 8 for c in pairs) > DENSE_LEADS[-1]:
        sys.exit("make_cp950_tables: a pair's lead byte lies outside the dense table")
    if any((c & 0xFF) not in DENSE_TRAILS for c in pairs) or any(decoded[c] > 0xFFFF for c in pairs):
        sys.exit("make_cp950_tables: a pair's trail byte or character does not fit the dense table")
    if any(decoded[b] != b for b in range(0x81) if b in decoded) or any(b in decoded for b in range(0x81, 0x100)):
        sys.exit("make_cp950_tables: a single byte does not decode to itself, as the applier takes it")
    units = [decoded.get(lead << 8 | trail, 0) for lead in DENSE_LEADS for trail in DENSE_TRAILS]
    others = sorted(c for c in pairs if encoded.get(decoded[c]) != c)
    return units, others


DENSE_LEADS = range(0xA1, 0xFA)
DENSE_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_cp950_tables.py OUT.h")
    decoded = decode_table()
    encoded = encode_table()
    codes = sorted(decoded)
    values = sorted(encoded)
    units, others = dense_rows(decoded, encoded)
    text = f"""// Code page 950 as glibc's iconv converts it on the build machine, written
// by tools/make_cp950_tables.py at build time; not edited, not committed.
#pragma once

#include <cstdint>

namespace Cp950 {{

// Big5 codes iconv reads as one character (a single byte as itself, a pair
// as lead << 8 | trail), in order, and the characters they decode to.
constexpr std::uint16_t DecodedCodes[] = {{
{rows(codes)}
}};
constexpr char32_t DecodedValues[] = {{
{rows(decoded[c] for c in codes)}
}};

// Unicode scalar values iconv encodes, in order, and the Big5 code each
// becomes (below 0x100 a single byte); Dropped where iconv writes nothing.
constexpr std::uint16_t Dropped = 0x{DROPPED:04X};
constexpr char32_t EncodedValues[] = {{
{rows(values)}
}};
constexpr std::uint16_t EncodedCodes[] = {{
{rows(encoded[v] for v in values)}
}};

// The applier's decoding: single bytes up to 0x80 are themselves; a pair of
// a lead byte from FirstLead to LastLead and a trail byte 0x40-0x7E or
// 0xA1-0xFE is PairUnits[(lead - FirstLead) * 157 + trail's place], 0 where
// it is no character; any other pair is none either.
constexpr unsigned char FirstLead = 0x{DENSE_LEADS[0]:02X};
constexpr unsigned char LastLead = 0x{DENSE_LEADS[-1]:02X};
constexpr char16_t PairUnits[] = {{
{rows(units)}
}};
// Codes that decode to a character iconv encodes as another code, in order:
// a character is written back with the other one.
constexpr std::uint16_t NotEncodedCodes[] = {{
{rows(others)}
}};

}}  // namespace Cp950
"""
    # Written whole or not at all, so that a failed run leaves no half table.
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    partial = sys.argv[1] + ".partial"
    with open(partial, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(partial, sys.argv[1])


if __name__ == "__main__":
    main()
