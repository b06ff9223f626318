#!/bin/sh
# Seeds of the signature reader's fuzz target: the packages of the signature
# reader's tests (tests/builder/signing/signed_packages.sh: signed, signed again,
# timestamped, changed after signing, damaged tables), of a package that the
# native qrvbuild makes of the seed folders. The throwaway keys are made
# there at build time and removed after signing.
#   make_signature_seeds.sh QRVBUILD SEED_INPUT TESTS_DIR WORK_DIR SEED_DIR
set -eu
qrvbuild=$1 input=$2 tests=$3 work=$4 seeds=$5
mark=$(sed -n 's/^\/\/   StubMarkText = "\(.*\)"$/\1/p' "$tests/../src/package/stub_format.h")
[ -n "$mark" ] || { echo "no stub mark in src/package/stub_format.h" >&2; exit 1; }

# signed_packages.sh gives its minimal PE stub and the output; qrvbuild takes
# a stub that carries the mark, here in the zero bytes of its one section.
"$tests/builder/signing/signed_packages.sh" "$work" "$tests/tools" sh -c '
    cp "$4" marked-stub.exe
    printf %s "$3" | dd of=marked-stub.exe bs=1 seek=528 conv=notrunc 2>/dev/null
    exec "$0" make -q --old "$1" --new "$2" --stub marked-stub.exe -o "$5"' \
    "$qrvbuild" "$input/v1" "$input/v4" "$mark"
rm -f "$work"/*.key
rm -rf "$seeds"
mkdir -p "$seeds"
cp "$work"/*.exe "$seeds"/
