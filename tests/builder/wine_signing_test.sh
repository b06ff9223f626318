#!/bin/sh
# Signed upgrades: a package signed by osslsigncode itself, by `qrvbuild
# sign` and by `qrvbuild make` with signing options verifies, reads and
# applies under Wine; a changed byte breaks the signature; a signed file
# signed again applies; security directory entries that lie are refused as
# a damaged package before anything changes.
#   wine_signing_test.sh QRVBUILD WIN64_BUILD_DIR TOOLS_DIR WORK_DIR
# Exits 77 (skipped) when the win64 build, Wine or osslsigncode is not there.
set -eu
qrvbuild=$1 win64=$2 tools=$3 work=$4

command -v osslsigncode >/dev/null && command -v openssl >/dev/null || exit 77
. "$tools/scratch-prefix"
use_scratch_prefix || exit $?

python3 - <<'PY'
import os, random
random.seed(11)
old = bytes(random.getrandbits(8) for _ in range(120000))
new = old[:30000] + b"signed upgrade" * 50 + old[30000:]
for name, files in (("v1", {"app.exe": old, "old.dll": b"retired"}),
                    ("new", {"app.exe": new, "readme.txt": b"added"})):
    os.makedirs(name)
    for file, data in files.items():
        open(os.path.join(name, file), "wb").write(data)
PY

# A throwaway code-signing certificate; its password only in a file and the
# environment, never on a command line.
umask 077
printf 'throwaway-%s\n' "$$" > password.txt
export QRV_TEST_SIGNING_PASSWORD="throwaway-$$"
openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Quorvel Test Vendor/O=Signing Test" \
    -addext "extendedKeyUsage=codeSigning" -passout file:password.txt \
    -keyout key.pem -out cert.pem 2>/dev/null
openssl pkcs12 -export -in cert.pem -inkey key.pem -passin env:QRV_TEST_SIGNING_PASSWORD \
    -passout env:QRV_TEST_SIGNING_PASSWORD -out cert.p12
umask 022

"$qrvbuild" make -q --old v1 --new new -o plain.exe --stub "$win64/qrvstub.exe"
[ $(($(stat -c %s plain.exe) % 8)) -eq 0 ] || fail "the package is not a multiple of 8 bytes long"

verifies() { osslsigncode verify -CAfile cert.pem -in "$1" >verify.log 2>&1; }

# 1. Signed by osslsigncode as a vendor would, and by qrvbuild in both ways.
osslsigncode sign -pkcs12 cert.p12 -readpass password.txt -n "Sample" -in plain.exe -out direct.exe >/dev/null
cp plain.exe by-sign.exe
"$qrvbuild" sign by-sign.exe --cert cert.pem --key key.pem --password-env QRV_TEST_SIGNING_PASSWORD \
    --name "Sample" --url "https://example.com/sample"
"$qrvbuild" make -q --old v1 --new new -o by-make.exe --stub "$win64/qrvstub.exe" \
    --pkcs12 cert.p12 --password-file password.txt
for package in direct.exe by-sign.exe by-make.exe; do
    verifies "$package" || { cat verify.log; fail "$package: osslsigncode verify refuses it"; }
    "$qrvbuild" inspect "$package" > inspect.txt
    grep -q '^signature:       signed by CN=Quorvel Test Vendor,O=Signing Test (sha256), no timestamp$' inspect.txt ||
        { cat inspect.txt; fail "$package: inspect does not show the signer"; }
    grep -q 'covers the whole package: yes' inspect.txt || fail "$package: inspect says the package is not covered"
    "$qrvbuild" verify "$package" --old v1 --new new > /dev/null || fail "$package: verify fails"
done
"$qrvbuild" inspect --json by-sign.exe | grep -q '"signature": {"signed": true, "signer": "CN=Quorvel Test Vendor,O=Signing Test", "digest": "sha256", "coversPackage": true, "digestMatches": true, "timestamped": false}' ||
    fail "inspect --json does not describe the signature"
"$qrvbuild" inspect plain.exe | grep -q '^signature:       none$' || fail "inspect calls an unsigned package signed"

# 1b. A timestamp from an RFC 3161 server: here a local one (see
# tests/tools/local-tsa), ended once used.
. "$tools/local-tsa"
start_local_tsa
cp plain.exe stamped.exe
"$qrvbuild" sign stamped.exe --pkcs12 cert.p12 --password-file password.txt \
    --timestamp "$tsa_url" || { stop_local_tsa; fail "signing with a timestamp failed"; }
stop_local_tsa
"$qrvbuild" inspect stamped.exe | grep -q '^signature:       signed by .* (sha256), timestamped$' ||
    fail "inspect does not see the timestamp"
cp plain.exe unstamped.exe
"$qrvbuild" sign unstamped.exe --pkcs12 cert.p12 --password-file password.txt \
    --timestamp "http://127.0.0.1:1/" 2>/dev/null && fail "signed although the timestamp server is not there"
cmp -s unstamped.exe plain.exe || fail "a failed timestamp changed the package"

# 2. Signing again replaces the signature.
cp direct.exe resigned.exe
"$qrvbuild" sign resigned.exe --pkcs12 cert.p12 --password-file password.txt
verifies resigned.exe || fail "a re-signed package does not verify"
[ "$(osslsigncode verify -CAfile cert.pem -in resigned.exe 2>&1 | grep -c 'Signer #0:')" -ge 1 ] || fail "no signer"

# 3. One changed byte inside the package (the header's opaque block, which
# the applier never reads) breaks the signature, and inspect says so.
python3 - <<'PY'
import struct
data = bytearray(open("by-sign.exe", "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
table = struct.unpack_from("<I", data, pe + 24 + 112 + 32)[0]
distance = struct.unpack_from("<I", data, table - 8)[0]
data[table - distance + 20] ^= 0x01
open("flipped.exe", "wb").write(data)
PY
verifies flipped.exe && fail "osslsigncode verify accepts a changed package"
"$qrvbuild" inspect flipped.exe | grep -q 'covers the whole package: no' || fail "inspect misses the changed byte"

# 4. Refusals: signing what is not a package, a bad password.
cp v1/app.exe not-a-package.exe
"$qrvbuild" sign not-a-package.exe --pkcs12 cert.p12 --password-file password.txt 2> refused.txt &&
    fail "signed a file that is no package"
grep -q 'only packages made by qrvbuild are signed here' refused.txt || fail "unclear refusal: $(cat refused.txt)"
cmp -s not-a-package.exe v1/app.exe || fail "the refused file changed"
cp plain.exe wrong-password.exe
QRV_WRONG=nope "$qrvbuild" sign wrong-password.exe --pkcs12 cert.p12 --password-env QRV_WRONG 2>/dev/null &&
    fail "signed with a wrong password"
cmp -s wrong-password.exe plain.exe || fail "a failed signing changed the package"
[ -z "$(ls | grep -e '\.qrvbuild-')" ] || fail "temporary files left: $(ls)"
# A package behind a signed stub would leave the signature inside the file.
osslsigncode sign -pkcs12 cert.p12 -readpass password.txt -in "$win64/qrvstub.exe" -out signed-stub.exe >/dev/null
"$qrvbuild" make -q --old v1 --new new -o behind-signed-stub.exe --stub signed-stub.exe 2> refused.txt &&
    fail "made a package behind a signed stub"
grep -q 'is signed; give the unsigned applier stub' refused.txt || fail "unclear refusal: $(cat refused.txt)"

# 5. The signed packages apply under Wine, exactly as an unsigned one does.
for package in direct.exe resigned.exe; do
    rm -rf installed
    cp -r v1 installed
    drive_applier "$work/$package" "$work/installed" window wait-idle list click=exit > drive.log
    grep -q '已順利套用升級檔' drive.log || { cat drive.log; fail "$package did not apply"; }
    diff -r -x BACKUP installed new || fail "$package: the folder is not the new version"
    cmp installed/BACKUP/app.exe v1/app.exe
    cmp installed/BACKUP/old.dll v1/old.dll
done

# 6. Security directory entries that lie: the damaged-package message, exit
# 255, nothing changed.
python3 - <<'PY'
import struct
data = open("direct.exe", "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
entry = pe + 24 + 112 + 32
table, size = struct.unpack_from("<II", data, entry)
def write(name, blob, offset, length):
    blob = bytearray(blob)
    struct.pack_into("<II", blob, entry, offset, length)
    open(name, "wb").write(blob)
write("lie-past-end.exe", data, table, size + 8)
write("lie-in-image.exe", data, 0x400, len(data) - 0x400)
write("lie-gap-9.exe", data[:table] + bytes(9) + data[table:], table + 9, size)
write("lie-zero-size.exe", data, table, 0)
PY
for lie in lie-past-end lie-in-image lie-gap-9 lie-zero-size; do
    rm -rf installed
    cp -r v1 installed
    status=0
    drive_applier "$work/$lie.exe" "$work/installed" box=ok > drive.log || status=$?
    grep -q 'text="錯誤!! 升級檔已損壞!' drive.log || { cat drive.log; fail "$lie: no damaged-package message"; }
    [ "$status" -eq 255 ] || fail "$lie: exit code $status, not 255"
    diff -r installed v1 || fail "$lie: the folder changed"
    "$qrvbuild" inspect "$lie.exe" 2> inspect.err > /dev/null && fail "$lie: inspect reads it"
    grep -q 'security directory entry' inspect.err || fail "$lie: inspect says: $(cat inspect.err)"
done
echo "signed upgrades: as expected"
