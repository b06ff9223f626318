#!/bin/sh
# fuzz/run over stand-in targets whose logs hold binary bytes, as libFuzzer's
# do: the summary shows every figure of a target that ran (no "?"), and one
# that stopped before any figures says so.
#   run_test.sh FUZZ_RUN WORK_DIR
set -eu
run=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/seeds"
cd "$work"
# A target that prints binary bytes between libFuzzer's status lines.
cat >ran <<'TARGET'
#!/bin/sh
printf 'INFO: Seed: 1\n\000\377\376binary input echoed\n'
printf '#2\tINITED cov: 10 ft: 11 corp: 3/30b exec/s: 0 rss: 30Mb\n'
printf '\001\002\200\n#4096\tpulse  cov: 40 ft: 70 corp: 8/1Kb\n\377\n'
printf '#5000\tDONE   cov: 42 ft: 77 corp: 9/1Kb lim: 4 exec/s: 500 rss: 31Mb\n'
printf 'stat::number_of_executed_units: 5000\nstat::peak_rss_mb: 31\n'
TARGET
# A target that fails on its first seed, before any figures.
cat >stopped <<'TARGET'
#!/bin/sh
printf 'INFO: Seed: 1\n\000\377==1==ERROR: AddressSanitizer: heap-buffer-overflow\n'
exit 1
TARGET
chmod +x ran stopped
printf 'ran %s\nstopped %s\n' "$work/seeds" "$work/seeds" >targets.txt

set +e
"$run" -d runs . 1 >out.txt 2>&1
status=$?
set -e
[ "$status" = 1 ] || { cat out.txt; fail "exit $status, not 1 for a target that failed"; }
grep -qx 'ran: 5000 executions in 1 s, cov 42, ft 77, corpus 9 inputs' out.txt || { cat out.txt; fail "figures"; }
grep -q '^stopped: stopped before its first figures (exit 1)' out.txt || { cat out.txt; fail "stopped target"; }
grep -q 'stopped: FOUND A FAULT' out.txt && grep -q 'AddressSanitizer: heap-buffer-overflow' out.txt ||
    { cat out.txt; fail "the fault's lines"; }
! grep -q '?' out.txt || { cat out.txt; fail "a ? in the summary"; }
echo "fuzz/run: as expected"
