#!/bin/sh
# End to end: a package made from a "Windows Registry Editor Version 5.00"
# file saved as UTF-8 sets hex(2) and hex(7) values that the real applier
# (the win64 stub under Wine) writes through the ANSI calls as the strings
# meant, not as UTF-16 bytes taken for code page text.
#   wine_registry_test.sh QRVBUILD WIN64_BUILD_DIR TOOLS_DIR WORK_DIR
# Exits 77 (skipped) when the win64 build or Wine is not there.
set -eu
qrvbuild=$1 win64=$2 tools=$3 work=$4

. "$tools/scratch-prefix"
use_scratch_prefix || exit $?
mkdir v1 new
printf 'one' >v1/app.txt; printf 'same' >v1/b.txt
printf 'two' >new/app.txt; printf 'same' >new/b.txt
# "a" and "字" as a multi-string, "%A%" as an expandable string: UTF-16LE.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QrvTest]\r\n"Multi"=hex(7):61,00,00,00,57,5b,00,00,00,00\r\n"Expand"=hex(2):25,00,41,00,25,00,00,00\r\n' >set.reg
"$qrvbuild" make -q --old v1 --new new -o patch.exe --stub "$win64/qrvstub.exe" --registry set.reg \
    --registry-check 'HKCU\Software\QrvTest:Path'
cp -r v1 installed

# The key and the value the block checks exist, as the installed software
# would have made them.
wine reg add 'HKCU\Software\QrvTest' /v Path /d 'C:\App' /f >/dev/null 2>&1
drive_applier "$work/patch.exe" "$work/installed" window wait-idle list click=exit > drive.log
cat drive.log
grep -q '已順利套用升級檔' drive.log

wine reg export 'HKCU\Software\QrvTest' "$(winpath "$work/exported.reg")" /y >/dev/null 2>&1
python3 - "$work/exported.reg" <<'PY'
import sys
raw = open(sys.argv[1], "rb").read()
text = raw.decode("utf-16") if raw[:2] == b"\xff\xfe" else raw.decode("utf-8")
text = text.replace("\\\r\n", "").replace("\\\n", "")
values = {}
for line in text.splitlines():
    line = line.strip()
    if line.startswith('"') and "=" in line:
        name, data = line.split("=", 1)
        values[name.strip('"')] = data.replace(" ", "")
expected = {"Multi": "hex(7):61,00,00,00,57,5b,00,00,00,00", "Expand": "hex(2):25,00,41,00,25,00,00,00"}
for name, data in expected.items():
    if values.get(name) != data:
        sys.exit(f"{name}: {values.get(name)} in the registry, {data} expected")
PY
echo "registry values from a UTF-8 version 5.00 file: as expected"
