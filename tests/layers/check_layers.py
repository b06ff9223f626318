#!/usr/bin/env python3
"""Checks that every include of ours points down the layers the README draws.

Bottom up: support; the format headers (package/*_format.h); base; the rest
of package; messages; engine; ui; app. A file may include headers of its own
folder and of the layers below it; base, the session, sits on support alone
and holds no record of the format. The builder sits on support, the format,
base and package, and on the engine's decoder alone; inside it, its folders
stand in BUILDER_ORDER (inputs and encoder side by side, apart, and so
inspecting and making). Includes of ours are found whether spelled with
quotes or angle brackets. Prints each include that points up or sideways and
fails when there is one."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
ORDER = ["support", "format", "base", "package", "messages", "engine", "ui", "app"]
# Bottom up, as the README lists them: the build machine; names; the
# writers; the inputs of make and the encoder; reading packages back;
# signing; inspect and make; the command line.
BUILDER_ORDER = {"builder/system": 0, "builder/names": 1, "builder/writing": 2, "builder/inputs": 3,
                 "builder/encoder": 3, "builder/reading": 4, "builder/signing": 5,
                 "builder/inspecting": 6, "builder/making": 6, "builder/commands": 7}
OURS = ("support/", "package/", "base/", "messages/", "engine/", "ui/", "app/", "builder/")
INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]', re.M)


def layer(path: str) -> str:
    folder, _, name = path.partition("/")
    if folder == "package" and name.endswith("_format.h"):
        return "format"
    return folder


def builder_folder(path: str) -> str:
    return path.rpartition("/")[0]


def builder_allowed(source: str, target: str) -> bool:
    mine, theirs = builder_folder(source), builder_folder(target)
    if mine not in BUILDER_ORDER or theirs not in BUILDER_ORDER:
        return False
    return mine == theirs or BUILDER_ORDER[theirs] < BUILDER_ORDER[mine]


def allowed(source: str, target: str) -> bool:
    if source.startswith("builder/"):
        if target.startswith("builder/"):
            return builder_allowed(source, target)
        if target == "engine/delta_decoder.h":
            return True
        return layer(target) in ("support", "format", "base", "package")
    mine, theirs = layer(source), layer(target)
    if theirs not in ORDER:
        return False
    if mine == "format":
        return theirs == "format"
    if mine == "base":
        return theirs in ("support", "base")
    return ORDER.index(theirs) <= ORDER.index(mine)


def main() -> int:
    faults = []
    files = [p for p in (ROOT / "src").rglob("*") if p.suffix in (".h", ".cpp")]
    files += [p for p in (ROOT / "builder").rglob("*") if p.suffix in (".h", ".cpp")]
    for path in sorted(files):
        relative = path.relative_to(ROOT).as_posix()
        source = relative[len("src/"):] if relative.startswith("src/") else relative
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not target.startswith(OURS):
                continue  # the system's and the libraries' headers
            if not allowed(source, target):
                faults.append(f"{relative}: includes {target}")
        if layer(source) in ("support", "format", "base", "package") and not source.endswith("_win32.cpp") \
                and not source.endswith("_win32.h") and "<windows.h>" in path.read_text(encoding="utf-8"):
            if layer(source) != "support":
                faults.append(f"{relative}: includes <windows.h> outside a _win32 file")
    for fault in faults:
        print(fault)
    print(f"{len(files)} files checked, {len(faults)} includes against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
