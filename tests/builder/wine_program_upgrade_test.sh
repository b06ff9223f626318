#!/bin/sh
# End to end: a Windows program patched between its reference-transformed
# forms. qrvbuild makes a package of a small program's second version from
# its first, the real applier (the win64 stub under Wine, driven by
# qrvdrive) applies it, and a second package brings the installation on to
# a third version. The programs are the win64 build's own (tests/engine),
# and beside them a C++ program with exception handlers (tests/pe, built
# natively), whose variant from the first to the second version labels the
# handlers' tables (the transform's version 2, flag 16).
#   wine_program_upgrade_test.sh QRVBUILD WIN64_BUILD_DIR TOOLS_DIR WORK_DIR
# Exits 77 (skipped) when the win64 build or Wine is not there.
set -eu
qrvbuild=$1 win64=$2 tools=$3 work=$4

. "$tools/scratch-prefix"
use_scratch_prefix || exit $?

samples="$win64/tests/engine"
for v in 1 2 3; do
    mkdir -p "v$v"
    echo "the same in every version" > "v$v/readme.txt"
done
cp "$samples/pe_sample_old.exe" v1/app.exe
cp "$samples/pe_sample_new.exe" v2/app.exe
cp "$samples/pe_sample_third.exe" v3/app.exe
natives="$(dirname "$qrvbuild")/tests/pe/samples"
cp "$natives/sample_cpp_v1_x64.exe" v1/lib.exe
cp "$natives/sample_cpp_v2_x64.exe" v2/lib.exe
cp "$natives/sample_cpp_v1_x64.exe" v3/lib.exe
cp -r v1 installed

for step in "1 2" "2 3"; do
    set -- $step
    rm -f patch.exe
    "$qrvbuild" make --old "v$1" --new "v$2" -o patch.exe --stub "$win64/qrvstub.exe"
    # The variant runs between the encoded forms (its flags carry 4).
    "$qrvbuild" inspect --json patch.exe > inspect.json
    python3 - "$1" <<'PY' || fail "the package's variants are not the transformed ones expected"
import json, sys
entries = json.load(open("inspect.json"))["entries"]
def flags(name):
    return [v["decoderFlags"] for e in entries if e["name"] == name for v in e["variants"]]
app, lib = flags("app.exe"), flags("lib.exe")
ok = app and app[0] & 4 and lib and lib[0] & 4
if sys.argv[1] == "1":
    ok = ok and lib[0] & 16
sys.exit(0 if ok else 1)
PY
    "$qrvbuild" inspect patch.exe | grep -q 'between transformed forms' ||
        fail "inspect does not say the variant runs between transformed forms"
    drive_applier "$work/patch.exe" "$work/installed" window wait-idle list click=exit > drive.log
    cat drive.log
    grep -q '已順利套用升級檔' drive.log || fail "upgrade $1 to $2 did not succeed"
    cmp installed/app.exe "v$2/app.exe" || fail "upgrade $1 to $2 left another app.exe"
    cmp installed/BACKUP/app.exe "v$1/app.exe" || fail "upgrade $1 to $2 did not keep the old app.exe"
    cmp installed/lib.exe "v$2/lib.exe" || fail "upgrade $1 to $2 left another lib.exe"
    cmp installed/BACKUP/lib.exe "v$1/lib.exe" || fail "upgrade $1 to $2 did not keep the old lib.exe"
    cmp installed/readme.txt "v$2/readme.txt"
    for left in installed/PATCH*.TMP; do
        [ ! -e "$left" ] || fail "upgrade $1 to $2 left $left"
    done
    echo "upgrade of a program from $1 to $2 between transformed forms: as expected"
done
