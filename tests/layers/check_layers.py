#!/usr/bin/env python3
"""Checks that every include of ours points down the layers the README draws.

Bottom up: support; the format headers (package/*_format.h); pe, beside
them; base; the rest of package; messages; engine; ui; app. A file may
include headers of its own folder and of the layers below it; base, the
session, sits on support alone and holds no record of the format; pe, the
PE images, on support and the format headers. The builder sits on support,
the format, pe, base (all but the session) and package, and on the
engine's decoder (with its wrapping for the reference transform) alone;
inside it, its folders stand in BUILDER_ORDER (inputs and encoder side by
side, apart, and so inspecting and making). The decoder, which the builder
and the fuzzers compile, includes no more than the builder may, and neither
the session nor the window's message pump. Nothing of src/
or builder/ includes a file of tests/.

Of support, the format, pe, base and package, which are also built natively,
only files named *_win32 include <windows.h> and the headers of ours that
lead to it; support's other sources may include it themselves, its headers
only when named *_win32.h.

Includes of ours are found whether spelled with quotes or angle brackets,
from the include folders (src/ and the top) or relative to the file. Prints
each include that breaks a rule and fails when there is one."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
ORDER = ["support", "format", "pe", "base", "package", "messages", "engine", "ui", "app"]
# Bottom up, as the README lists them: the build machine; names; the
# writers; the inputs of make and the encoder; reading packages back;
# signing; inspect and make; the command line.
BUILDER_ORDER = {"builder/system": 0, "builder/names": 1, "builder/writing": 2, "builder/inputs": 3,
                 "builder/encoder": 3, "builder/reading": 4, "builder/signing": 5,
                 "builder/inspecting": 6, "builder/making": 6, "builder/commands": 7}
# What the builder may take of the applier's layers, and what of base it may not.
BUILDER_LAYERS = ("support", "format", "pe", "base", "package")
SESSION = {"base/session.h"}
# The decoder's files and header; of base it leaves out the pump besides the session.
# (with its wrapping for variants of the reference transform)
DECODER = ("engine/delta_decoder.", "engine/transformed_variant.")
DECODER_HEADERS = {"engine/delta_decoder.h", "engine/transformed_variant.h"}
MESSAGE_PUMP = {"base/message_pump.h"}
NATIVE_LAYERS = ("support", "format", "pe", "base", "package")
OURS = ("support/", "package/", "pe/", "base/", "messages/", "engine/", "ui/", "app/", "builder/", "tests/")
INCLUDE = re.compile(r'^\s*#\s*include\s+(["<])([^">]+)[">]', re.M)


def layer(path: str) -> str:
    folder, _, name = path.partition("/")
    if folder == "package" and name.endswith("_format.h"):
        return "format"
    return folder


def builder_folder(path: str) -> str:
    return path.rpartition("/")[0]


def is_win32(path: str) -> bool:
    return pathlib.PurePosixPath(path).stem.endswith("_win32")


def spelled(path: pathlib.Path) -> str:
    """A file of the tree as includes spell it: under src/ without the src/."""
    relative = path.relative_to(ROOT).as_posix()
    return relative[len("src/"):] if relative.startswith("src/") else relative


def resolve(including: pathlib.Path, quote: str, target: str):
    """The file of the tree an include names, as the compiler finds it (a
    quoted one first beside the including file), or None."""
    folders = ([including.parent] if quote == '"' else []) + [ROOT / "src", ROOT]
    for folder in folders:
        candidate = (folder / target).resolve()
        if candidate.is_file() and ROOT in candidate.parents:
            return candidate
    return None


def includes_of(path: pathlib.Path):
    """Each include of ours in the file: (as spelled from the tree, the file
    or None when it is not there). <windows.h> is given as itself."""
    found = []
    for quote, target in INCLUDE.findall(path.read_text(encoding="utf-8")):
        if target.lower() == "windows.h":
            found.append(("<windows.h>", None))
            continue
        resolved = resolve(path, quote, target)
        if resolved is not None:
            found.append((spelled(resolved), resolved))
        elif target.startswith(OURS):
            found.append((target, None))
        # anything else is the system's or a library's
    return found


def builder_allowed(source: str, target: str) -> bool:
    mine, theirs = builder_folder(source), builder_folder(target)
    if mine not in BUILDER_ORDER or theirs not in BUILDER_ORDER:
        return False
    return mine == theirs or BUILDER_ORDER[theirs] < BUILDER_ORDER[mine]


def builder_may_take(target: str) -> bool:
    """What the builder may include of the applier's layers."""
    return layer(target) in BUILDER_LAYERS and target not in SESSION


def allowed(source: str, target: str) -> bool:
    if target.startswith("tests/"):
        return False
    if source.startswith("builder/"):
        if target.startswith("builder/"):
            return builder_allowed(source, target)
        return target in DECODER_HEADERS or builder_may_take(target)
    if source.startswith(DECODER):
        if target not in DECODER_HEADERS and (not builder_may_take(target) or target in MESSAGE_PUMP):
            return False
    mine, theirs = layer(source), layer(target)
    if theirs not in ORDER:
        return False
    if mine == "format":
        return theirs == "format"
    if mine == "base":
        return theirs in ("support", "base")
    if mine == "pe":
        return theirs in ("support", "format", "pe")
    return ORDER.index(theirs) <= ORDER.index(mine)


def windows_chain(path: pathlib.Path, includes, seen: set):
    """The headers of ours through which the file reaches a header that
    includes <windows.h>, or None."""
    for target, resolved in includes(path):
        if resolved is None or resolved in seen:
            continue
        seen.add(resolved)
        if any(name == "<windows.h>" for name, _ in includes(resolved)):
            return [target]
        rest = windows_chain(resolved, includes, seen)
        if rest is not None:
            return [target] + rest
    return None


def windows_faults(path: pathlib.Path, source: str, includes) -> list:
    if layer(source) not in NATIVE_LAYERS or is_win32(source):
        return []
    faults = []
    relative = path.relative_to(ROOT).as_posix()
    direct = any(name == "<windows.h>" for name, _ in includes(path))
    if direct and layer(source) != "support":
        faults.append(f"{relative}: includes <windows.h> outside a _win32 file")
    elif direct and path.suffix == ".h":
        faults.append(f"{relative}: includes <windows.h> in a header not named *_win32.h")
    chain = windows_chain(path, includes, {path})
    if chain is not None:
        faults.append(f"{relative}: reaches <windows.h> through {' -> '.join(chain)}")
    return faults


def main() -> int:
    faults = []
    files = [p for p in (ROOT / "src").rglob("*") if p.suffix in (".h", ".cpp")]
    files += [p for p in (ROOT / "builder").rglob("*") if p.suffix in (".h", ".cpp")]
    cache = {}

    def includes(path: pathlib.Path):
        if path not in cache:
            cache[path] = includes_of(path)
        return cache[path]

    for path in sorted(files):
        path = path.resolve()
        relative = path.relative_to(ROOT).as_posix()
        source = spelled(path)
        for target, _ in includes(path):
            if target != "<windows.h>" and not allowed(source, target):
                faults.append(f"{relative}: includes {target}")
        faults += windows_faults(path, source, includes)
    for fault in faults:
        print(fault)
    print(f"{len(files)} files checked, {len(faults)} includes against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
