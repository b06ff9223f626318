#!/bin/sh
# inspect --reg round trip under Wine: a .reg file of every kind of value
# goes into a package, inspect --reg writes the package's values out again,
# and Wine's reg import of that file gives the same values as importing the
# original. A key without values is warned about when the package is made.
#   wine_reg_export_test.sh QRVBUILD WIN64_BUILD_DIR TOOLS_DIR WORK_DIR
# Exits 77 (skipped) when the win64 build or Wine is not there.
set -eu
qrvbuild=$1 win64=$2 tools=$3 work=$4

. "$tools/scratch-prefix"
use_scratch_prefix || exit $?
mkdir v1 new
printf 'one' >v1/app.txt
printf 'two' >new/app.txt
# As regedit saves it: UTF-16LE with its mark. Quotes and backslashes to
# escape, Chinese names and data, the default value, every common type and
# data long enough to be cut into lines.
python3 - <<'PY'
long = ",".join("%02x" % (i % 256) for i in range(100))
text = r'''Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\QrvRoundTrip]
@="預設值"
"Quote"="say \"hi\" in C:\\dir\\"
"中文名"="中文字"
"Count"=dword:0000002a
"Blob"=hex:00,01,ff,7f
"Empty"=""
"Expand"=hex(2):25,00,41,00,25,00,5c,00,57,5b,00,00
"Multi"=hex(7):61,00,00,00,57,5b,00,00,00,00
"Qword"=hex(b):01,02,03,04,05,06,07,08
"None"=hex(0):
"Long"=hex:''' + long + r'''

[HKEY_CURRENT_USER\Software\QrvRoundTrip\Empty]

[HKEY_CURRENT_USER\Software\QrvRoundTrip\子鍵]
"x"="y"
'''
open("set.reg", "wb").write(b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le"))
PY
"$qrvbuild" make --old v1 --new new -o patch.exe --registry set.reg \
    --registry-check 'HKCU\Software\QrvRoundTrip:Path' 2>made.txt
grep -qF 'set.reg: [HKEY_CURRENT_USER\Software\QrvRoundTrip\Empty] has no values and is left out' made.txt ||
    { cat made.txt; echo "FAIL: no warning for the key without values" >&2; exit 1; }
"$qrvbuild" inspect patch.exe --reg out.reg >/dev/null

# Imports a file into a registry without the key, and exports what it set.
import_and_export() {
    wine reg delete 'HKCU\Software\QrvRoundTrip' /f >/dev/null 2>&1 || true
    wine reg import "$(winpath "$work/$1")" >/dev/null 2>&1
    wine reg export 'HKCU\Software\QrvRoundTrip' "$(winpath "$work/$2")" /y >/dev/null 2>&1
}
import_and_export set.reg original.reg
import_and_export out.reg ours.reg

python3 - original.reg ours.reg <<'PY'
import sys

def values(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] == b"\xff\xfe" else raw.decode("utf-8")
    text = text.replace("\\\r\n", "").replace("\\\n", "")
    keys, key = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            key = keys.setdefault(line, {})
        elif key is not None and "=" in line and not line.startswith(";"):
            name, data = line.split("=", 1) if line.startswith("@") else line.rsplit('"=', 1)
            key[name] = data.replace(" ", "")
    # Keys without values: the package never makes keys.
    return {k: v for k, v in keys.items() if v}

original, ours = values(sys.argv[1]), values(sys.argv[2])
main = original.get("[HKEY_CURRENT_USER\\Software\\QrvRoundTrip]", {})
if len(main) != 11 or len(original) != 2:
    sys.exit(f"the original import set {len(main)} values in {len(original)} keys, not 11 in 2: {original}")
if ours != original:
    for key in sorted(set(original) | set(ours)):
        for name in sorted(set(original.get(key, {})) | set(ours.get(key, {}))):
            a, b = original.get(key, {}).get(name), ours.get(key, {}).get(name)
            if a != b:
                print(f"{key} {name}: original {a}, ours {b}", file=sys.stderr)
    sys.exit("FAIL: importing inspect --reg's file gives other values than the original")
PY
echo "inspect --reg: imports to the same values as the original"
