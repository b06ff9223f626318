#!/usr/bin/env python3
"""Writes the demo's sample installation in four versions (three old ones
and the new one) under the given folder: v1 v2 v3 new. Deterministic."""
import os
import random
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def program(version, rng_seed=7):
    # A binary of about 300 KB whose versions differ by scattered edits,
    # inserted and moved blocks: what a rebuilt executable looks like.
    rng = random.Random(rng_seed)
    blocks = [bytes(rng.getrandbits(8) for _ in range(4096)) for _ in range(72)]
    for v in range(1, version):
        r = random.Random(100 + v)
        for _ in range(6):
            i = r.randrange(len(blocks))
            b = bytearray(blocks[i])
            for _ in range(40):
                b[r.randrange(len(b))] = r.getrandbits(8)
            blocks[i] = bytes(b)
        blocks.insert(r.randrange(len(blocks)), bytes(r.getrandbits(8) for _ in range(1500)))
        i, j = r.randrange(len(blocks)), r.randrange(len(blocks))
        blocks[i], blocks[j] = blocks[j], blocks[i]
    header = b"MZ" + b"Quorvel sample program, version %d\0" % version
    return header + b"".join(blocks)


def readme(version):
    lines = ["Quorvel sample program", "Version %d.0" % version, ""]
    for n in range(1, 40):
        lines.append("Line %d of the notes: this text changes a little with every release." % n)
        if n % (version + 5) == 0:
            lines.append("Release %d added a remark after line %d." % (version, n))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def config(version):
    return ("[General]\r\nVersion=%d\r\nLanguage=zh-TW\r\nCacheSize=%d\r\n" % (version, 1024 * version)).encode("ascii")


def manual(version):
    text = "範例程式使用手冊 第 %d 版\r\n" % version
    text += "".join("第 %d 章：許多功能的說明。\r\n" % n for n in range(1, 10 + version))
    return text.encode("utf-8")


def main():
    root = sys.argv[1]
    versions = {"v1": 1, "v2": 2, "v3": 3, "new": 4}
    for name, v in versions.items():
        base = os.path.join(root, name)
        write(os.path.join(base, "app.exe"), program(v))
        write(os.path.join(base, "readme.txt"), readme(v))
        write(os.path.join(base, "data", "config.ini"), config(v))
        write(os.path.join(base, "說明", "使用手冊.txt"), manual(v))
        write(os.path.join(base, "license.txt"), b"Sample licence text.\r\n")
        if v < 4:
            write(os.path.join(base, "legacy.dll"), b"MZ legacy helper %d\0" % v + bytes(2000))
        else:
            write(os.path.join(base, "plugins", "新功能.dll"), b"MZ new feature\0" + bytes(range(256)) * 8)


if __name__ == "__main__":
    main()
