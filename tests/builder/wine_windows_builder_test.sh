#!/bin/sh
# qrvbuild.exe, the builder for Windows, under Wine against the Linux builder:
# the demo's sample gives the same package bytes from every spelling of
# Windows paths (drive letters, backslashes, relative, \\?\, UNC and past
# MAX_PATH); folders with Big5 names made from the Windows side build and
# apply; refusals hold on Windows paths; inspect --json, verify and its
# --json agree.
#   wine_windows_builder_test.sh QRVBUILD WIN64_BUILD_DIR TOOLS_DIR WORK_DIR SOURCE_DIR
# Exits 77 (skipped) when the win64 build or Wine is not there.
set -eu
qrvbuild=$1 win64=$2 tools=$3 work=$4 root=$5

[ -f "$win64/qrvbuild.exe" ] || exit 77
. "$tools/scratch-prefix"
use_scratch_prefix || exit $?
winbuild() { wine "$win64/qrvbuild.exe" "$@"; }
# What a console program printed, without the CR that Windows adds.
unix_text() { tr -d '\r'; }

python3 "$root/scripts/demo-sample.py" sample
printf '%s\n%s\n' "範例程式 4.0 升級" "更新主程式與說明文件。" > description.txt

# 1. The same bytes from both builders, whatever form the paths take.
"$qrvbuild" make -q --old sample/v1 --old sample/v2 --old sample/v3 --new sample/new \
    --description description.txt -o linux.exe
winbuild make -q --old 'sample\v1' --old "$(winpath "$work/sample/v2")" --old "\\\\?\\$(winpath "$work/sample/v3")" \
    --new 'sample/new' --description '.\description.txt' -o 'windows.exe'
cmp linux.exe windows.exe || fail "the demo's package differs between Linux and Windows"
for options in "--payload deflate" "--level fast --payload stored"; do
    # shellcheck disable=SC2086
    "$qrvbuild" make -q --old sample/v1 --new sample/new $options -o linux-other.exe
    # shellcheck disable=SC2086
    winbuild make -q --old 'sample\v1' --new 'sample\new' $options -o 'windows-other.exe'
    cmp linux-other.exe windows-other.exe || fail "packages differ with $options"
done
echo "the demo's package: the same bytes from both builders"

# Past MAX_PATH: a folder 300 characters deep.
deep=$work/long
for _ in 1 2 3 4 5 6; do deep=$deep/a-folder-name-of-forty-characters-in-all; done
mkdir -p "$deep"
cp -a sample/v3 sample/new "$deep/"
winbuild make -q --old "$(winpath "$deep/v3")" --new "$(winpath "$deep/new")" -o "$(winpath "$deep/windows.exe")"
"$qrvbuild" make -q --old sample/v3 --new sample/new -o linux-v3.exe
cmp linux-v3.exe "$deep/windows.exe" || fail "the package made past MAX_PATH differs"
echo "paths past MAX_PATH: the same bytes"

# A UNC path: Wine finds \\server\share in the prefix's dosdevices/unc.
mkdir -p "$prefix/dosdevices/unc/buildserver"
ln -s "$work/sample" "$prefix/dosdevices/unc/buildserver/releases"
winbuild make -q --old '\\buildserver\releases\v3' --new '\\buildserver\releases\new' -o unc.exe
cmp linux-v3.exe unc.exe || fail "the package made from UNC paths differs"
ln -s "$work/long" "$prefix/dosdevices/unc/buildserver/deep"
far=$(printf '%s' "${deep#"$work/long"}" | tr / '\\')
winbuild make -q --old "\\\\buildserver\\deep$far\\v3" --new "\\\\buildserver\\deep$far\\new" -o unc-far.exe
cmp linux-v3.exe unc-far.exe || fail "the package made from long UNC paths differs"
echo "UNC paths, short and past MAX_PATH: the same bytes"

# 2. Big5 names and sub-folders made from the Windows side build and apply.
head -c 200000 /usr/bin/python3 > blob-old.bin
{ head -c 150000 /usr/bin/python3; printf 'changed'; tail -c +150001 blob-old.bin; } > blob-new.bin
wine cmd /c 'mkdir win\old\資料\子目錄 & mkdir win\new\資料\子目錄 & mkdir win\new\外掛' >/dev/null
wine cmd /c 'copy /b blob-old.bin win\old\資料\子目錄\程式庫.dll & copy /b blob-new.bin win\new\資料\子目錄\程式庫.dll' >/dev/null
wine cmd /c 'echo 舊說明> win\old\說明.txt & echo 新說明> win\new\說明.txt & echo 外掛> win\new\外掛\新功能.ini' >/dev/null
[ -f 'win/new/資料/子目錄/程式庫.dll' ] && [ -f 'win/new/外掛/新功能.ini' ] || fail "cmd made no Big5 names"
winbuild make -q --old 'win\old' --new 'win\new' -o big5-windows.exe
"$qrvbuild" make -q --old win/old --new win/new -o big5-linux.exe
cmp big5-linux.exe big5-windows.exe || fail "the package of Big5 names differs"
winbuild inspect big5-windows.exe | unix_text > inspect-windows.txt
"$qrvbuild" inspect big5-windows.exe > inspect-linux.txt
diff inspect-linux.txt inspect-windows.txt || fail "inspect differs"
grep -q '資料/子目錄/程式庫.dll' inspect-windows.txt || fail "inspect does not name 資料/子目錄/程式庫.dll"
cp -a win/old installed
drive_applier "$work/big5-windows.exe" "$work/installed" window wait-idle list click=exit > drive.log
grep -q '已順利套用升級檔' drive.log || { cat drive.log; fail "the applier did not apply the package"; }
for file in 資料/子目錄/程式庫.dll 說明.txt 外掛/新功能.ini; do cmp "installed/$file" "win/new/$file"; done
cmp installed/BACKUP/資料/子目錄/程式庫.dll win/old/資料/子目錄/程式庫.dll
echo "Big5 names made on Windows: built, applied"

# 3. Refusals on Windows paths: exit code 1, the reason, and nothing written.
wine cmd /c 'mkdir bad\new & echo x> bad\new\한국어.txt' >/dev/null
# Two names that differ only in case can come from a share of another system.
mkdir -p twins/new && echo a > twins/new/Read.me && echo b > twins/new/READ.ME
cp "$win64/qrvstub.exe" stub.exe
while IFS='|' read -r what line expected; do
    [ -n "$what" ] || continue
    rm -f refused.exe
    status=0
    eval "winbuild $line" > refused.log 2>&1 || status=$?
    [ "$status" -eq 1 ] || { cat refused.log; fail "$what: exit $status, not 1"; }
    unix_text < refused.log | grep -qF "$expected" || { cat refused.log; fail "$what: no \"$expected\""; }
    [ ! -e refused.exe ] && [ ! -e sample/new/refused.exe ] && [ ! -e sample/NEW/p.exe ] || fail "$what: wrote a file"
    echo "refused as expected: $what"
done <<'TABLE'
output inside the new folder, in other case|make -q --old sample/v3 --new sample/new -o 'SAMPLE\NEW\refused.exe'|lies inside the input folder
output inside the new folder, through a UNC path|make -q --old sample/v3 --new '\\buildserver\releases\new' -o '\\buildserver\releases\new\refused.exe'|lies inside the input folder
output inside an old folder through ..|make -q --old sample/v3 --new sample/new -o 'sample\new\..\v3\refused.exe'|lies inside the input folder
output over the stub, in other case|make -q --old sample/v3 --new sample/new --stub stub.exe -o STUB.EXE|which writing the package would destroy
a name Big5 cannot hold|make -q --old sample/v3 --new 'bad\new' -o refused.exe|has a character with no Big5 (code page 950) form
names that differ only in case|make -q --old sample/v3 --new 'twins\new' -o refused.exe|differs only in case
TABLE
cmp stub.exe "$win64/qrvstub.exe" || fail "the stub given as input was written over"

# 4. inspect --json and verify agree with the Linux builder.
winbuild inspect --json windows.exe | unix_text > json-windows.txt
"$qrvbuild" inspect --json windows.exe > json-linux.txt
diff json-linux.txt json-windows.txt || fail "inspect --json differs"
winbuild verify windows.exe --old sample/v1 sample/v2 sample/v3 --new sample/new | unix_text > verify-windows.txt
"$qrvbuild" verify windows.exe --old sample/v1 sample/v2 sample/v3 --new sample/new > verify-linux.txt
diff verify-linux.txt verify-windows.txt || fail "verify differs"
grep -q ': verified: ' verify-windows.txt || fail "verify did not verify"
winbuild verify windows.exe --old sample/v1 sample/v2 sample/v3 --new sample/new --json -q | unix_text \
    > verify-windows.json
"$qrvbuild" verify windows.exe --old sample/v1 sample/v2 sample/v3 --new sample/new --json -q > verify-linux.json
diff verify-linux.json verify-windows.json || fail "verify --json differs"
echo "inspect --json and verify: as on Linux"

# 5. Signatures under a Big5 folder name: inspect reads the one osslsigncode
# made (throwaway key), and sign takes the key files there before it says
# to use signtool.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
    mkdir -p 簽署
    umask 077
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvel Test Vendor" \
        -addext "extendedKeyUsage=codeSigning" -keyout 簽署/key.pem -out 簽署/cert.pem 2>/dev/null
    umask 022
    cp linux.exe 簽署/signed.exe
    "$qrvbuild" sign 簽署/signed.exe --cert 簽署/cert.pem --key 簽署/key.pem 2>/dev/null
    "$qrvbuild" inspect 簽署/signed.exe > signed-linux.txt
    winbuild inspect '簽署\signed.exe' | unix_text > signed-windows.txt
    grep -q '^signature: *signed by CN=Quorvel Test Vendor' signed-windows.txt ||
        { cat signed-windows.txt; fail "inspect does not read the signature under a Big5 folder"; }
    diff signed-linux.txt signed-windows.txt || fail "inspect of a signed package differs"
    status=0
    winbuild sign windows.exe --cert '簽署\cert.pem' --key '簽署\key.pem' > sign.log 2>&1 || status=$?
    [ "$status" -eq 1 ] && unix_text < sign.log | grep -q 'signtool sign' ||
        { cat sign.log; fail "sign with keys under a Big5 folder does not give the signtool command"; }
    # The exit code is the JSON's to show here (the pipeline's is tr's).
    winbuild sign windows.exe --cert '簽署\cert.pem' --key '簽署\key.pem' --json -q 2>/dev/null | unix_text \
        > sign.json
    python3 - <<'PY' || { cat sign.json; fail "sign --json on Windows: not the failure's object"; }
import json
d = json.load(open("sign.json", encoding="utf-8"))
assert d["command"] == "sign" and d["ok"] is False and d["exitCode"] == 1 and "signtool sign" in d["error"]
PY
    echo "signatures under a Big5 folder: read, and sign names signtool"
fi
