#!/usr/bin/env python3
"""Writes the small inputs from which qrvbuild makes the fuzzers' seed
packages: three old versions and a new one of a made-up program, two .reg
files (REGEDIT4 and a UTF-16 version 5.00 file), a description and a tiny
stand-in for the applier stub. Everything is derived from fixed seeds, so a
build always makes the same files.

make_seed_folders.py OUT
"""
import os
import random
import re
import shutil
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def stub_mark(name="StubMarkText"):
    # The applier stub's mark, as the format header defines it.
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "package", "stub_format.h")
    with open(header, encoding="utf-8") as f:
        return re.search(name + r' = "([^"]*)"', f.read()).group(1).encode("ascii")


def program_image(rng, size):
    # Code-like bytes: repeated blocks with small changes, as a delta meets them.
    blocks = [bytes(rng.randrange(256) for _ in range(64)) for _ in range(8)]
    out = bytearray()
    while len(out) < size:
        block = bytearray(rng.choice(blocks))
        block[rng.randrange(len(block))] = rng.randrange(256)
        out += block
    return bytes(out[:size])


def edited(rng, data, edits):
    # Insertions, deletions and replacements: copies, runs and extra bytes.
    out = bytearray(data)
    for _ in range(edits):
        at = rng.randrange(len(out))
        kind = rng.randrange(3)
        if kind == 0:
            out[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
        elif kind == 1:
            del out[at:at + rng.randrange(1, 40)]
        else:
            out[at:at + 8] = bytes([rng.randrange(256)]) * 8
    return bytes(out)


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    rng = random.Random(10)

    app = program_image(rng, 3000)
    table = bytes(range(256)) * 6
    versions = []
    for v in range(3):
        app = edited(rng, app, 6)
        table = edited(rng, table, 3)
        versions.append((app, table))

    readme = "Sample program, version {}.\nLine two stays.\n"
    for v, (app_v, table_v) in enumerate(versions, start=1):
        root = os.path.join(out, "v{}".format(v))
        write(os.path.join(root, "app.exe"), app_v)
        write(os.path.join(root, "data", "table.bin"), table_v)
        write(os.path.join(root, "readme.txt"), readme.format(v))
        write(os.path.join(root, "same.txt"), "Unchanged in every version.\n")
        write(os.path.join(root, "說明", "使用說明.txt"), "版本 {}\n".format(v))
        if v < 3:
            write(os.path.join(root, "old only.dat"), bytes([v]) * 40)
    new = os.path.join(out, "v4")
    write(os.path.join(new, "app.exe"), edited(rng, versions[-1][0], 10))
    write(os.path.join(new, "data", "table.bin"), edited(rng, versions[-1][1], 4))
    write(os.path.join(new, "readme.txt"), readme.format(4) + "A new line.\n")
    write(os.path.join(new, "same.txt"), "Unchanged in every version.\n")
    write(os.path.join(new, "說明", "使用說明.txt"), "版本 4\n")
    write(os.path.join(new, "data", "added.cfg"), "mode=fast\nlevel=3\n")
    write(os.path.join(new, "empty.txt"), b"")

    write(os.path.join(out, "regedit4.reg"),
          "REGEDIT4\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Sample]\r\n"
          "@=\"default\"\r\n"
          "\"Path\"=\"C:\\\\Program Files\\\\Sample\"\r\n"
          "\"Count\"=dword:0000002a\r\n"
          "\"Blob\"=hex:01,02,\\\r\n  ff\r\n"
          "\"Expand\"=hex(2):25,50,41,54,48,25,00\r\n"
          "[HKEY_CURRENT_USER\\Software\\Sample\\Settings]\r\n"
          "\"Level\"=dword:00000003\r\n")
    version5 = ("Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_CURRENT_USER\\Software\\Sample]\r\n"
                "\"名稱\"=\"範例\"\r\n"
                "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                "\"Home\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n")
    write(os.path.join(out, "version5.reg"), b"\xff\xfe" + version5.encode("utf-16-le"))
    write(os.path.join(out, "description.txt"), "範例程式升級\n第二行\n")
    # Longer than text block 2: the whole goes into the extension area.
    write(os.path.join(out, "long_description.txt"), "".join("第 %d 行：修正與改進\n" % i for i in range(120)))
    # Only the "MZ" of a Windows program and the stub's marks, which qrvbuild
    # looks for: the loader never looks at the stub.
    write(os.path.join(out, "stub.exe"),
          b"MZ" + bytes(62) + stub_mark() + bytes(1) + stub_mark("StubExtensionMarkText"))


main()
