#!/bin/sh
# End to end: qrvbuild makes a package from three old versions and a new one,
# with each payload method, and the real applier (the win64 stub under Wine,
# driven by qrvdrive) brings an installation of the middle version up to the
# new one. A file renamed in the new version is patched from its old name,
# which the same package retires.
#   wine_upgrade_test.sh QRVBUILD WIN64_BUILD_DIR TOOLS_DIR WORK_DIR
# Exits 77 (skipped) when the win64 build or Wine is not there.
set -eu
qrvbuild=$1 win64=$2 tools=$3 work=$4

. "$tools/scratch-prefix"
use_scratch_prefix || exit $?

python3 - <<'PY'
import os, random
random.seed(7)
base = bytearray(random.getrandbits(8) for _ in range(300000))
def put(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    open(path, "wb").write(data if isinstance(data, (bytes, bytearray)) else data.encode())
v1 = base
v2 = bytearray(v1); v2[1000] ^= 1
v3 = v2[:50000] + b"inserted" * 100 + v2[50000:]
new = v3[:200000] + v3[210000:]
for name, content in (("v1", v1), ("v2", v2), ("v3", v3), ("new", new)):
    put(f"{name}/app.exe", bytes(content))
    put(f"{name}/readme.txt", "same everywhere")
for name in ("v1", "v2", "v3"):
    put(f"{name}/old.dll", "retired")
tsc = bytearray(random.getrandbits(8) for _ in range(100000))
for name in ("v1", "v2", "v3"):
    put(f"{name}/lib/tsc.js", bytes(tsc))
put("new/lib/_tsc.js", bytes(tsc[:70000] + b"renamed and changed" + tsc[70000:]))
put("new/資料/許可說明.txt", "新的檔案")
PY
# Each payload method the applier reads, the default (auto) among them.
for method in lzma deflate auto; do
    rm -rf installed patch.exe
    "$qrvbuild" make --old v1 --old v2 --old v3 --new new -o patch.exe --stub "$win64/qrvstub.exe" \
        --payload "$method"
    case $method in
    lzma) "$qrvbuild" inspect patch.exe | grep -q '^payload area: .*lzma' ;;
    deflate) "$qrvbuild" inspect patch.exe | grep -q '^payload area: .*raw deflate' ;;
    esac
    "$qrvbuild" inspect patch.exe | grep -q '^  patched  lib/_tsc.js (from lib/tsc.js)$'
    cp -r v2 installed

    drive_applier "$work/patch.exe" "$work/installed" window wait-idle list click=exit > drive.log
    cat drive.log

    grep -q '已順利套用升級檔' drive.log
    for file in app.exe readme.txt 資料/許可說明.txt lib/_tsc.js; do cmp "installed/$file" "new/$file"; done
    cmp installed/BACKUP/app.exe v2/app.exe
    cmp installed/BACKUP/old.dll v2/old.dll
    cmp installed/BACKUP/lib/tsc.js v2/lib/tsc.js
    [ ! -e installed/old.dll ] && [ ! -e installed/lib/tsc.js ]
    echo "upgrade from v2 by a qrvbuild package ($method payload): as expected"
done
