#!/bin/sh
# qrvbuild's command line as a user meets it: error messages and where they
# point, several old folders after one --old, help within 80 columns, the one
# summary line on stderr (none with -q), --dry-run, verify with make's
# options, the words and paths it prints, and a builder copied or installed
# elsewhere making packages without --stub.
#   command_line_test.sh QRVBUILD NATIVE_BUILD_DIR WORK_DIR
set -eu
qrvbuild=$1 native=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
# expect_error RC PATTERN COMMAND...: the command exits RC and stderr has PATTERN.
expect_error() {
    rc=$1 pattern=$2; shift 2
    set +e; "$@" >out.txt 2>err.txt; got=$?; set -e
    [ "$got" = "$rc" ] || { cat err.txt >&2; fail "$* exited $got, not $rc"; }
    grep -qF -- "$pattern" err.txt || { cat err.txt >&2; fail "$*: no \"$pattern\""; }
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
mkdir -p v1 v2 new new/cache
printf 'one' >v1/a.txt; printf 'same' >v1/b.txt
printf 'two' >v2/a.txt; printf 'same' >v2/b.txt
printf 'three' >new/a.txt; printf 'same' >new/b.txt; printf 'tmp' >new/cache/x.tmp

printf 'MZ\220\0 a Windows program of someone else' >notepad.exe
# Each line: the exit code, what stderr says, and the arguments.
while IFS='|' read -r rc pattern args; do
    # shellcheck disable=SC2086 # the arguments are split on purpose
    expect_error "$rc" "$pattern" "$qrvbuild" $args
done <<'CASES'
2|unknown command 'mkae' (the commands are make, inspect, verify and sign)|mkae
2|a command is required: make, inspect, verify or sign|
2|unknown option '--bogus' (options follow the command)|--bogus
2|unknown option '-x'; unexpected argument 'stray'|make --old v1 --new new -x stray
2|Try 'qrvbuild make --help'|make --old v1 --new
2|--new is required|make --old v1 --dry-run
2|Try 'qrvbuild verify --help'|verify --old v1
2|-o OUT.exe is required (or --dry-run)|make --old v1 --new new
1|lies inside the input folder new|make --old v1 --new new -o new/p.exe
1|notepad.exe: is not an applier stub of this project|make --old v1 --new new -o n.exe --stub notepad.exe
CASES
[ ! -e n.exe ] || fail "a package was made with another program as its stub"
"$qrvbuild" -V | grep -qx 'qrvbuild [0-9.]*' || fail "-V shows no version"

# Every help within 80 columns; verify's names the make options it takes.
for command in "" make inspect verify sign; do
    # shellcheck disable=SC2086
    "$qrvbuild" $command --help >help.txt
    wide=$(awk 'length($0) > 80' help.txt)
    [ -z "$wide" ] || fail "${command:-qrvbuild} --help is wider than 80 columns: $wide"
done
"$qrvbuild" verify --help | tr '\n' ' ' | grep -qF "verify takes --old, --new and --exclude" ||
    fail "verify --help does not say which make options it takes"
"$qrvbuild" make --help >help.txt
grep -q '=' help.txt && grep -E -- '--[a-z-]+ [A-Za-z|.]+=' help.txt && fail "make --help shows defaults as NAME=value"
grep -qF -- '--allow-retire-all' help.txt || fail "make --help lacks --allow-retire-all"
grep -qF 'never creates them' help.txt || fail "make --help lacks the registry limit"

# Two old folders after one --old; one summary line on stderr, not a
# terminal; a pattern that takes nothing is warned about.
"$qrvbuild" make --old v1 v2 --new new -o p.exe --exclude cache --keep nothing.cfg --level fast 2>err.txt
[ "$(grep -c 'p.exe: .* bytes' err.txt)" = 1 ] || { cat err.txt; fail "no summary line"; }
grep -qF 'warning: --keep "nothing.cfg" keeps nothing' err.txt || fail "no warning for an idle --keep"
[ "$(wc -l <err.txt)" = 2 ] || { cat err.txt; fail "more on stderr than the warning and the summary"; }
"$qrvbuild" make -q --old v1 v2 --new new -o q.exe --exclude cache --keep nothing.cfg --level fast 2>err.txt
[ ! -s err.txt ] || { cat err.txt; fail "-q printed something"; }
"$qrvbuild" inspect p.exe | grep -q '^totals: *1 patched (2 variants), 0 added, 0 retired' || fail "inspect totals"

# verify takes the --exclude the package was made with, and notes the make
# options it ignores (it takes -q and --json too).
expect_error 1 "cache/x.tmp: missing from" "$qrvbuild" verify p.exe --old v1 v2 --new new
"$qrvbuild" verify p.exe --old v1 v2 --new new --exclude cache --level fast --keep x --dry-run \
    >out.txt 2>err.txt || { cat err.txt; fail "verify with make's options"; }
grep -q 'verified: 2 old versions' out.txt || fail "verify"
for option in --level --keep --dry-run; do
    grep -qF "note: verify ignores $option" err.txt || { cat err.txt; fail "no note for $option"; }
done

# The old name of --silent-optional still works, with one note.
"$qrvbuild" make --dry-run --old v1 --new new --quiet a.txt --quiet b.txt >out.txt 2>err.txt
[ "$(grep -c 'note: --quiet GLOB is now called --silent-optional' err.txt)" = 1 ] || { cat err.txt; fail "--quiet note"; }
grep -q '^patch   a.txt .*, quiet$' out.txt || { cat out.txt; fail "--quiet no longer marks the file"; }

# Words, numbers and paths as printed: one old version, an added file in a
# folder and a retired one.
mkdir -p one/sub
printf 'eins' >one/a.txt; printf 'same' >one/b.txt; printf 'gone' >one/sub/old.txt
"$qrvbuild" make --old one --new new -o one.exe --level fast 2>err.txt
grep -qF '1 patched (1 variant), 1 added, 1 retired, 0 registry blocks; 1 chain verified' err.txt ||
    { cat err.txt; fail "summary words"; }
"$qrvbuild" inspect one.exe >out.txt
grep -q '^  added    cache/x.tmp ' out.txt && grep -q '^  retired  sub/old.txt$' out.txt || { cat out.txt; fail "inspect names"; }
"$qrvbuild" verify one.exe --old one --new new | grep -qF 'verified: 1 old version, 3 entries, 1 chain decoded' ||
    fail "verify words"

# --dry-run lists and writes nothing.
"$qrvbuild" make --dry-run --old v1 v2 --new new -o dry.exe >out.txt 2>/dev/null
grep -q '^add     cache/x.tmp  3 bytes$' out.txt || { cat out.txt; fail "dry run listing"; }
[ ! -e dry.exe ] || fail "the dry run wrote its output"

# A copied builder carries its stubs: the package starts with the win64
# stub, byte for byte. Checked when the stub was built before qrvbuild.
stub="$native/../win64/qrvstub.exe"
if [ -s "$native/builder/stub-x64.bin" ] && [ -f "$stub" ]; then
    mkdir -p elsewhere
    cp "$qrvbuild" elsewhere/qrvbuild
    elsewhere/qrvbuild make -q --old v1 --new new -o copied.exe --level fast
    size=$(wc -c <"$stub")
    head -c "$size" copied.exe | cmp -s - "$stub" || fail "the copied builder's package does not start with the stub"
    elsewhere/qrvbuild inspect copied.exe | grep -q '^stub: *x64$' || fail "inspect stub"
    if [ -s "$native/builder/stub-x86.bin" ]; then
        elsewhere/qrvbuild make -q --old v1 --new new -o copied32.exe --arch x86 --level fast
        elsewhere/qrvbuild inspect copied32.exe | grep -q '^stub: *x86$' || fail "--arch x86 stub"
    fi
    expect_error 1 "--arch x86: the stub $stub is 64-bit (x64)" \
        elsewhere/qrvbuild make --old v1 --new new -o wrong.exe --arch x86 --stub "$stub"

    # cmake --install: the builder, its stubs, its manual page (which names
    # every option that --help names) and Debian's two documents.
    cmake --install "$native" --prefix "$work/prefix" --strip >/dev/null
    for file in bin/qrvbuild share/qrvbuild/qrvstub-x64.exe share/man/man1/qrvbuild.1.gz \
        share/doc/qrvbuild/copyright share/doc/qrvbuild/changelog.gz; do
        [ -f "prefix/$file" ] || fail "not installed: $file"
    done
    gzip -dc prefix/share/man/man1/qrvbuild.1.gz | sed 's/\\-/-/g' >man.txt
    for command in make inspect verify sign; do
        grep -qx "\.SS $command" man.txt || fail "the manual page lacks the command $command"
        "$qrvbuild" $command --help | grep -oE -- '--[a-z0-9-]+' | sort -u | while read -r option; do
            grep -qF -- "$option" man.txt || fail "the manual page lacks $command's $option"
        done
    done
    prefix/bin/qrvbuild make -q --old v1 --new new -o installed.exe --level fast
    cmp -s installed.exe copied.exe || fail "the installed builder makes other bytes"
fi
echo "command line: as expected"
