#!/bin/sh
# The rights a package asks for (make --elevation): the manifest in each
# made package's stub, read back from its resources by binutils' objdump and
# parsed as XML; the stubs free of a link time stamp; inspect naming it;
# stubs whose manifest is not the one expected refused; and a package that
# asks for the user's rights applying in the silent mode under Wine (which
# does not enforce elevation, so the run shows that the rewritten stub still
# starts and works).
#   wine_elevation_test.sh QRVBUILD WIN64_BUILD_DIR TOOLS_DIR WORK_DIR
# Exits 77 (skipped) when the win64 build or Wine is not there.
set -eu
qrvbuild=$1 win64=$2 tools=$3 work=$4
win32=$(dirname "$win64")/win32

. "$tools/scratch-prefix"
use_scratch_prefix || exit $?
command -v x86_64-w64-mingw32-objdump >/dev/null || exit 77

mkdir -p v1/資料 new/資料
printf 'app one' >v1/app.txt; printf 'app two, longer' >new/app.txt
printf '舊的' >v1/資料/說明.txt; printf '新的說明' >new/資料/說明.txt
printf 'added' >new/added.txt

for arch in x64 x86; do
    "$qrvbuild" make -q --old v1 --new new --arch $arch -o default-$arch.exe
    "$qrvbuild" make -q --old v1 --new new --arch $arch -o admin-$arch.exe --elevation admin
    "$qrvbuild" make -q --old v1 --new new --arch $arch -o user-$arch.exe --elevation user
    cmp default-$arch.exe admin-$arch.exe || fail "$arch: --elevation admin is not the default"
done

# The manifest of each package, found through the stub's resource directory
# as objdump reads it (type 24, id 1), parsed as XML; the default package
# begins with the bare stub byte for byte, and the user's package differs
# from it only inside the manifest and the header's checksum, which stays
# right for the stub.
python3 - "$win64/qrvstub.exe" "$win32/qrvstub.exe" <<'PY'
import re, struct, subprocess, sys
import xml.etree.ElementTree as ET

def manifest(path):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", "-h", path], check=True,
                          capture_output=True, text=True).stdout
    leaf = re.search(r"Entry: ID: 0x000018, Value: 0x8[0-9a-f]+\n.*\n.*Entry: ID: 0x000001, Value: "
                     r"0x8[0-9a-f]+\n.*\n.*Entry: ID: 0x[0-9a-f]+, Value: 0x[0-9a-f]+\n.*Leaf: Addr: "
                     r"0x([0-9a-f]+), Size: 0x([0-9a-f]+)", dump)
    assert leaf, f"{path}: objdump shows no manifest resource"
    rsrc = re.search(r"\.rsrc\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", dump)
    base = int(re.search(r"ImageBase\s+([0-9a-f]+)", dump).group(1), 16)
    addr, size = int(leaf.group(1), 16), int(leaf.group(2), 16)
    vma, offset = int(rsrc.group(1), 16), int(rsrc.group(2), 16)
    start = offset + addr - (vma - base)
    return start, size

def level(path):
    start, size = manifest(path)
    root = ET.fromstring(open(path, "rb").read()[start:start + size])
    found = root.findall(".//{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
    assert len(found) == 1, f"{path}: {len(found)} requested levels"
    assert found[0].get("uiAccess") == "false", f"{path}: uiAccess {found[0].get('uiAccess')}"
    return found[0].get("level")

def checksum_field(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64

def checksum(data):
    field = checksum_field(data)
    data = data[:field] + b"\0\0\0\0" + data[field + 4:]
    total = 0
    for (word,) in struct.iter_unpack("<H", data + b"\0" * (len(data) % 2)):
        total = (total & 0xFFFF) + (total >> 16) + word
    total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)

for arch, stub_path in (("x64", sys.argv[1]), ("x86", sys.argv[2])):
    stub = open(stub_path, "rb").read()
    # No link time in the header: the same sources make the same stub.
    assert struct.unpack_from("<I", stub, struct.unpack_from("<I", stub, 0x3C)[0] + 8)[0] == 0, \
        f"{arch}: the stub carries a time stamp"
    admin, user = (open(f"{kind}-{arch}.exe", "rb").read() for kind in ("admin", "user"))
    assert level(f"admin-{arch}.exe") == "requireAdministrator", arch
    assert level(f"user-{arch}.exe") == "asInvoker", arch
    assert admin[:len(stub)] == stub, f"{arch}: the default package does not carry the stub unchanged"
    assert len(user) == len(admin), arch
    start, size = manifest(f"user-{arch}.exe")
    field = checksum_field(user)
    changed = [i for i in range(len(user)) if user[i] != admin[i]]
    assert changed and all(start <= i < start + size or field <= i < field + 4 for i in changed), \
        f"{arch}: bytes outside the manifest changed: {changed[:8]}"
    assert struct.unpack_from("<I", user, field)[0] == checksum(user[:len(stub)]), f"{arch}: checksum"
print("manifests: requireAdministrator by default and with admin, asInvoker with user, both stubs")
PY

# inspect, as text and as JSON.
"$qrvbuild" inspect user-x64.exe | grep -qx 'elevation:       user (asInvoker: it runs with the rights of whoever starts it)' ||
    fail "inspect does not show the user's level"
"$qrvbuild" inspect default-x86.exe | grep -q '^elevation:       admin (requireAdministrator' ||
    fail "inspect does not show the administrator level"
for kind in default user; do
    "$qrvbuild" inspect --json $kind-x64.exe >$kind.json
done
python3 -c '
import json
assert json.load(open("default.json"))["elevation"] == "admin"
assert json.load(open("user.json"))["elevation"] == "user"'

# Stubs whose manifest is not as expected: each refused for the user's
# rights, with the reason and no package; the administrator's (the stub as
# it is) still takes them, as before.
python3 - "$win64/qrvstub.exe" <<'PY'
import sys
stub = open(sys.argv[1], "rb").read()
def made(name, old, new):
    assert len(old) == len(new) and stub.count(old) == 1, name
    open(name, "wb").write(stub.replace(old, new))
made("no-manifest.exe", b"<requestedExecutionLevel", b"<requestedExecutionLevl ")
made("other-form.exe", b'level="requireAdministrator"', b"level='requireAdministrator'")
made("two-levels.exe", b"Quorvel self-applying upgrade", b"requestedExecutionLevel twice")
PY
# The resource itself gone: its type in the root directory renamed (24 to 25).
python3 - "$win64/qrvstub.exe" <<'PY'
import re, subprocess, sys
dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", "-h", sys.argv[1]], check=True,
                      capture_output=True, text=True).stdout
entry = int(re.search(r"\n([0-9a-f]{3})   Entry: ID: 0x000018,", dump).group(1), 16)
offset = int(re.search(r"\.rsrc\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)", dump).group(1), 16)
data = bytearray(open(sys.argv[1], "rb").read())
assert data[offset + entry] == 24
data[offset + entry] = 25
open("no-resource.exe", "wb").write(data)
PY
while IFS='|' read -r stub why; do
    set +e; "$qrvbuild" make -q --old v1 --new new --stub $stub -o refused.exe --elevation user 2>err.txt; rc=$?; set -e
    [ $rc = 1 ] || fail "$stub: exit code $rc, not 1"
    grep -qF "$stub: its manifest cannot be set to --elevation user: $why" err.txt || { cat err.txt; fail "$stub: $why"; }
    [ ! -e refused.exe ] || fail "$stub: a package was made"
    "$qrvbuild" make -q --old v1 --new new --stub $stub -o admin-$stub || fail "$stub: refused at the default"
done <<'CASES'
no-resource.exe|it has no application manifest resource
no-manifest.exe|its manifest does not name one requested execution level
two-levels.exe|its manifest does not name one requested execution level
other-form.exe|its manifest's requested execution level is not written as this project's stubs write it
CASES
"$qrvbuild" inspect admin-no-resource.exe | grep -qx 'elevation:       unknown: it has no application manifest resource' ||
    fail "inspect of a stub without a manifest"

# The user's package applied silently under Wine: the folder is the new
# version, the backup holds the old files, exit code 0 and the log says so.
cp -r v1 installed
set +e; wine "$(winpath "$work/user-x64.exe")" /S "/log=$(winpath "$work/run.log")" "$(winpath "$work/installed")"; rc=$?; set -e
[ $rc = 0 ] || { cat run.log; fail "the silent run exited $rc"; }
for file in app.txt 資料/說明.txt added.txt; do cmp "installed/$file" "new/$file"; done
cmp installed/BACKUP/app.txt v1/app.txt
cmp installed/BACKUP/資料/說明.txt v1/資料/說明.txt
grep -q '結果: 升級完成: 資料夾已是新版本' run.log || { cat run.log; fail "the log does not report the upgrade"; }
grep -q '結束代碼: 0' run.log || fail "the log's exit code"
echo "a package asking for the user's rights: applied in the silent mode"
