#!/usr/bin/env python3
"""Writes a small x86-64 image whose exception directory leads to a C++
handler's tables as MSVC lays them out (FuncInfo, unwind map, try block,
catch handler, ip-to-state map) and to a chained unwind info: a seed from
which the reference transform's fuzzer reaches the walk over those tables,
which MinGW's images never take it to.

make_handler_table_seed.py OUT
"""
import struct
import sys

RDATA_RAW = 0x400  # .rdata: rva 0x2000


def put(image, offset, *words):
    for i, word in enumerate(words):
        struct.pack_into("<I", image, offset + 4 * i, word & 0xFFFFFFFF)


def rdata(rva):
    return rva - 0x2000 + RDATA_RAW


def main():
    image = bytearray(0xA00)
    image[0:2] = b"MZ"
    put(image, 0x3C, 0x40)
    put(image, 0x40, 0x4550, 0x8664 | 3 << 16, 0, 0, 0, 0x22 << 16 | 0xF0)
    opt = 0x58
    put(image, opt, 0x20B)
    put(image, opt + 24, 0x40000000, 1, 0x1000, 0x200)
    put(image, opt + 56, 0x4000, 0x200)
    put(image, opt + 108, 16)
    put(image, opt + 112 + 3 * 8, 0x3000, 36)
    for index, (rva, raw, size, flags) in enumerate(
            [(0x1000, 0x200, 0x200, 0x60000020), (0x2000, RDATA_RAW, 0x400, 0x40000040),
             (0x3000, 0x800, 0x200, 0x40000040)]):
        at = 0x148 + 40 * index
        put(image, at + 8, size, rva, size, raw)
        put(image, at + 36, flags)
    image[0x200:0x400] = b"\xCC" * 0x200
    image[0x200] = 0xE8
    put(image, 0x201, 0xFB)
    put(image, rdata(0x2000), 0x00010409, 0x4204, 0x1180, 0x2100)
    put(image, rdata(0x2040), 0x21, 0x1000, 0x1040, 0x2000)
    put(image, rdata(0x2100), 0x19930522, 2, 0x2200, 1, 0x2240, 3, 0x2280, 0x28, 0, 1)
    put(image, rdata(0x2200), -1, 0x1190, 0, 0x11A0)
    put(image, rdata(0x2240), 0, 0, 1, 1, 0x22C0)
    put(image, rdata(0x2280), 0x1000, -1, 0x1010, 0, 0x1020, -1)
    put(image, rdata(0x22C0), 0x40, 0x2300, 0x30, 0x11B0, 0x38)
    put(image, 0x800, 0x1000, 0x1040, 0x2000, 0x1040, 0x1080, 0x2040, 0x1080, 0x10C0, 0x2000)
    with open(sys.argv[1], "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main()
