#!/bin/sh
# qrvbuild as a release pipeline drives it: make, verify and sign with
# --json each print one object that parses, on a failure too (with the
# error, and the exit code unchanged); -q leaves nothing but errors on every
# command; --old-order given keeps the order of --old where the builder's
# guess would reorder it; the manual page has its EXIT STATUS, ENVIRONMENT
# and FILES sections, and ENVIRONMENT names every variable the builder reads.
#   ci_output_test.sh QRVBUILD SOURCE_DIR WORK_DIR
set -eu
qrvbuild=$1 source=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
# run RC ARGS...: qrvbuild with ARGS exits RC; its output in out.txt, err.txt.
run() {
    rc=$1; shift
    set +e; "$qrvbuild" "$@" >out.txt 2>err.txt; got=$?; set -e
    [ "$got" = "$rc" ] || { cat out.txt err.txt >&2; fail "qrvbuild $* exited $got, not $rc"; }
}
# check_json EXPR...: out.txt holds one JSON object and nothing else, and
# each Python expression over it (d) is true.
check_json() {
    python3 - "$@" <<'PY' || fail "the JSON object of: $last"
import json, os, sys
text = open("out.txt", encoding="utf-8").read()
d = json.loads(text)
assert isinstance(d, dict), "not an object"
for expr in sys.argv[1:]:
    if not eval(expr, {"d": d, "os": os}):
        sys.exit(f"not true: {expr}\n{text}")
PY
}
# silent ARGS...: qrvbuild with ARGS succeeds and prints nothing at all.
silent() {
    last="$*"
    run 0 "$@"
    [ ! -s out.txt ] && [ ! -s err.txt ] || { cat out.txt err.txt >&2; fail "-q printed something: qrvbuild $*"; }
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# Two old versions whose sizes tell their order, and a name that JSON
# carries as UTF-8 (the warnings' quotes it escapes).
python3 - <<'PY'
import os, random
random.seed(36)
def blob(n): return bytes(random.getrandbits(8) for _ in range(n))
a, x, y, w, z = blob(40000), blob(20000), blob(20000), blob(5000), blob(5000)
versions = {"v1": a + x, "v2": a + y + w, "new": a + y + w + z}
for name, data in versions.items():
    os.makedirs(os.path.join(name, "docs"))
    open(os.path.join(name, "app.dat"), "wb").write(data)
    open(os.path.join(name, "docs", "hi.txt"), "w").write("hi from " + name)
    open(os.path.join(name, "same.txt"), "w").write("same")
open(os.path.join("new", "docs", "說明.txt"), "w", encoding="utf-8").write("new")
PY

# 1. make: what was made, its sizes and the warnings, which stderr still
# shows without -q. --old v2 v1: the guess takes v1 first, and says so.
last="make --json"
run 0 make --old v2 v1 --new new -o p.exe --keep nothing.cfg --level fast --json
check_json 'd["command"] == "make" and d["ok"] is True and d["exitCode"] == 0' \
    'd["output"] == "p.exe" and d["dryRun"] is False' \
    'd["packageSize"] == os.path.getsize("p.exe") and 0 < d["payloadSize"] < d["packageSize"]' \
    'd["stub"] == "x64" and d["signature"] == {"signed": False}' \
    'd["oldVersions"] == ["v1", "v2"] and d["newVersion"] == "new"' \
    'd["totals"] == {"patched": 2, "variants": 4, "transformed": 0, "added": 1, "retired": 0, "registryBlocks": 0}' \
    'd["verified"] == {"oldVersions": 2, "entries": 3, "chainsDecoded": 4}' \
    'd["memoryNeed"] > 0 and d["requiredKeys"] == []' \
    '[(f["action"], f["path"]) for f in d["files"]] == [("patch", "app.dat"), ("patch", "docs/hi.txt"), ("add", "docs/說明.txt")]' \
    'd["files"][0]["size"] == os.path.getsize("new/app.dat") and d["files"][0]["olderSizes"] == [60000, 65000]' \
    'any("keeps nothing" in w for w in d["warnings"])' \
    'any("oldest first as v1, v2" in w and "--old-order given" in w for w in d["warnings"])' \
    'd["notes"] == [] and "error" not in d'
grep -qF 'warning: --keep "nothing.cfg" keeps nothing' err.txt || { cat err.txt; fail "--json took the warnings off stderr"; }
grep -qF 'p.exe: ' err.txt || { cat err.txt; fail "--json took the summary line off stderr"; }

# --old-order given: as given, without the warning; the package still
# verifies against both.
last="make --old-order given"
run 0 make --old v2 v1 --old-order given --new new -o given.exe --level fast --json
check_json 'd["oldVersions"] == ["v2", "v1"]' 'not any("oldest first" in w for w in d["warnings"])' \
    'd["verified"]["oldVersions"] == 2'
run 0 make --old v1 v2 --old-order given --new new -o in-order.exe --level fast --json
check_json 'd["oldVersions"] == ["v1", "v2"] and d["warnings"] == []'
cmp -s p.exe in-order.exe || fail "the guessed order and the same order given make other packages"
run 0 verify given.exe --old v1 v2 --new new --old-order given
grep -qF 'note: verify ignores --old-order' err.txt || { cat err.txt; fail "verify does not note --old-order"; }
run 2 make --old v1 --new new -o bad.exe --old-order newest

# The dry run: what would be made, in the object instead of the listing.
last="make --dry-run --json"
run 0 make --dry-run --old v1 v2 --new new --json
check_json 'd["output"] is None and d["dryRun"] is True and "packageSize" not in d' \
    'd["totals"] == {"patched": 2, "added": 1, "retired": 0, "registryBlocks": 0}' \
    'len(d["files"]) == 3 and d["memoryNeed"] > 0'

# Failures: the error, the exit code as without --json (1 for a refused
# make, 2 for a wrong command line), and the message on stderr as well.
last="make --json, refused"
run 1 make --old v1 --new new -o new/inside.exe --json
check_json 'd["ok"] is False and d["exitCode"] == 1 and "lies inside the input folder new" in d["error"]' \
    'd["output"] == "new/inside.exe"'
grep -qF "lies inside the input folder new" err.txt || fail "a refused make with --json says nothing on stderr"
for args in "make --old v1 --new new --json" "make --old v1 --new new --json --bogus" "verify p.exe --json" \
    "sign p.exe --json --no-such-option"; do
    last="$args"
    # shellcheck disable=SC2086 # split on purpose
    run 2 $args
    check_json 'd["ok"] is False and d["exitCode"] == 2 and d["error"]' "d[\"command\"] == \"${args%% *}\""
done

# 2. verify: what was checked; a version the package does not rebuild.
last="verify --json"
run 0 verify p.exe --old v1 v2 --new new --json --level fast
check_json 'd["command"] == "verify" and d["ok"] is True and d["package"] == "p.exe"' \
    'd["packageSize"] == os.path.getsize("p.exe")' \
    'd["verified"] == {"oldVersions": 2, "entries": 3, "chainsDecoded": 4}' \
    'd["notes"] == ["verify ignores --level (a make option it does not need)"]'
[ "$(cat err.txt)" = "qrvbuild: note: verify ignores --level (a make option it does not need)" ] ||
    { cat err.txt; fail "verify --json: stderr"; }
run 1 verify p.exe --old v1 --new v2 --json
check_json 'd["ok"] is False and d["exitCode"] == 1 and "does not rebuild" in d["error"]'

# inspect: a failure's object too.
printf 'not a package' >plain.txt
last="inspect --json, refused"
run 1 inspect plain.txt --json
check_json 'd["command"] == "inspect" and d["ok"] is False and d["exitCode"] == 1 and d["error"]'

# 3. sign: the package as signed; a file that is not a package.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
    umask 077
    printf 'throwaway-%s\n' "$$" >password.txt
    openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Quorvel CI Test/O=Output Test" \
        -addext "extendedKeyUsage=codeSigning" -passout file:password.txt -keyout key.pem -out cert.pem 2>/dev/null
    umask 022
    cp p.exe signed.exe
    last="sign --json"
    run 0 sign signed.exe --cert cert.pem --key key.pem --password-file password.txt --json
    check_json 'd["command"] == "sign" and d["ok"] is True and d["package"] == "signed.exe"' \
        'd["packageSize"] == os.path.getsize("signed.exe") > os.path.getsize("p.exe")' \
        'd["signature"]["signed"] is True and d["signature"]["signer"] == "CN=Quorvel CI Test,O=Output Test"' \
        'd["signature"]["coversPackage"] is True'
    grep -qF 'signed.exe: signed' err.txt || fail "sign --json took its line off stderr"
    run 1 sign plain.txt --cert cert.pem --key key.pem --password-file password.txt --json
    check_json 'd["ok"] is False and d["exitCode"] == 1 and "only packages made by qrvbuild" in d["error"]'
    last="make --json, signed"
    run 0 make --old v1 v2 --new new -o made-signed.exe --level fast --json \
        --cert cert.pem --key key.pem --password-file password.txt
    check_json 'd["signature"]["signed"] is True and d["packageSize"] == os.path.getsize("made-signed.exe")'
    cp p.exe quiet-signed.exe
    silent sign -q quiet-signed.exe --cert cert.pem --key key.pem --password-file password.txt
else
    echo "sign: not tested (osslsigncode or openssl missing)"
fi

# 4. -q: nothing on either stream for each command, although make warns and
# verify has notes; errors still show; --json's object still comes.
silent make -q --old v2 v1 --new new -o q.exe --keep nothing.cfg --level fast
silent make -q --dry-run --old v1 v2 --new new
silent verify -q p.exe --old v1 v2 --new new --level fast
silent inspect -q p.exe
silent inspect -q p.exe --reg p.reg
[ -s p.reg ] || fail "inspect -q --reg wrote no file"
run 1 verify -q p.exe --old v1 --new v2
grep -qF 'does not rebuild' err.txt || fail "-q hid verify's error"
run 1 inspect -q plain.txt
[ -s err.txt ] || fail "-q hid inspect's error"
last="make -q --json"
run 0 make -q --json --old v2 v1 --new new -o qj.exe --keep nothing.cfg --level fast
[ ! -s err.txt ] || { cat err.txt; fail "make -q --json printed on stderr"; }
check_json 'd["ok"] is True and len(d["warnings"]) == 2'

# 5. The manual page's closing sections; ENVIRONMENT names every variable
# that the builder's code reads by name.
"$qrvbuild" --manpage | sed 's/\\-/-/g' >man.txt
for section in "EXIT STATUS" ENVIRONMENT FILES; do
    grep -qx "\.SH $section" man.txt || fail "the manual page has no $section section"
done
sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' man.txt | grep -A1 -x '\.TP' | grep '^\.B' | tr '\n' ' ' |
    grep -qx '\.B 0 \.B 1 \.B 2 ' || fail "EXIT STATUS does not list 0, 1 and 2"
sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' man.txt >environment.txt
variables=$(grep -rhoE 'getenv\("[A-Z_]+"\)' "$source/builder" "$source"/src/support/*_posix.cpp |
    sed 's/getenv("\(.*\)")/\1/' | sort -u)
[ -n "$variables" ] || fail "no getenv calls found in $source"
for variable in $variables TZ PATH; do
    grep -qx "\.B $variable" environment.txt || fail "ENVIRONMENT lacks $variable"
done
grep -qF 'qrvstub-x64.exe' man.txt && grep -qF '.qrvbuild-PID' man.txt || fail "FILES lacks the stubs or the pending output"
echo "--json, -q, --old-order and the manual page: as expected"
