#!/bin/sh
# The builder's libraries make the same bytes on Linux and on Windows:
# library_output of the native build and of the win64 one (under Wine) print
# the same sizes and hashes for text, ELF and PE code and long runs; the
# Windows log() that zopfli calls gives glibc's results, both the build
# glibc picks here and its plain SSE2 one (GLIBC_TUNABLES takes FMA away).
#   library_output_test.sh LIBRARY_OUTPUT WIN64_BUILD_DIR TOOLS_DIR WORK_DIR
# Exits 77 (skipped) when the win64 build or Wine is not there.
set -eu
native=$1 win64=$2 tools=$3 work=$4

[ -f "$win64/library_output.exe" ] || exit 77
. "$tools/scratch-prefix"
use_scratch_prefix || exit $?

# About a megabyte in all: zopfli takes seconds per hundred kilobytes.
cat /usr/include/CLI/*.hpp >text
cat /usr/lib/x86_64-linux-gnu/liblzma.so.5 >elf
head -c 400000 "$win64/library_output.exe" >pe
i=0
while [ $i -lt 2000 ]; do
    printf 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa%dbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n' $((i * i % 97))
    i=$((i + 1))
done >runs

"$native" text elf pe runs >native.txt
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4 "$native" >native-sse2.txt
wine "$win64/library_output.exe" "$(winpath "$work/text")" "$(winpath "$work/elf")" "$(winpath "$work/pe")" \
    "$(winpath "$work/runs")" >windows.crlf
tr -d '\r' <windows.crlf >windows.txt

grep -v '^0 log-' windows.txt | diff native.txt - || fail "Windows and Linux differ (above)"
sed -n 's/^0 log-sse2 /0 log /p' windows.txt | diff native-sse2.txt - ||
    fail "the Windows SSE2 log differs from glibc's"
grep '^0 log-build ' windows.txt
