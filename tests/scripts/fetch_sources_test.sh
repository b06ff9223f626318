#!/bin/sh
# scripts/fetch-sources' choices (scripts/apt-sources.sh) over canned apt
# files: the revision it takes of a pinned upstream tarball, what it says
# when the archive has no such tarball, when an unpacked source stays, and
# the deb-src entries it writes from the machine's deb entries.
#   fetch_sources_test.sh SCRIPTS_DIR WORK_DIR
set -eu
scripts=$1 work=$2
. "$scripts/apt-sources.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"

pin=5d9827aa1875b21c288f78864bb26d2650b436ea8d2cad364e4921eb6266a5a5
other=38f98e356f7e7e89b0920d39c55dd5f3d1a9f2684bff83c8b4890561e1832e94
# stanza PACKAGE VERSION [SHA256 FILE]...: an apt-cache showsrc stanza.
stanza() {
    printf 'Package: %s\nBinary: liblzma5, xz-utils\nVersion: %s\nFormat: 3.0 (quilt)\n' "$1" "$2"
    printf 'Files:\n 73a929763829984791fbd6cc7caa111e 2515 %s_%s.dsc\nChecksums-Sha256:\n' "$1" "${2#*:}"
    package=$1
    shift 2
    while [ $# -ge 2 ]; do
        printf ' %s 1000 %s\n' "$1" "$2"
        shift 2
    done
    printf 'Directory: pool/main/x/%s\nPriority: source\n\n' "$package"
}
tarball=xz-utils_5.4.1.orig.tar.xz
# Revisions of 5.4.1 in the main and security suites, in no order; a newer
# upstream; another source that builds a binary package of the same name.
{
    stanza xz-utils 5.4.1-1+deb12u2 "$pin" "$tarball" "$other" xz-utils_5.4.1-1+deb12u2.debian.tar.xz
    stanza xz-utils 5.6.2-1 "$other" xz-utils_5.6.2.orig.tar.xz
    stanza xz-utils 5.4.1-1+deb12u1 "$other" xz-utils_5.4.1-1+deb12u1.dsc "$pin" "$tarball" "$other" "$tarball.asc"
    stanza xz-utils-ports 5.4.1-9 "$pin" "$tarball"
} >revisions
# An epoch ranks above any revision without; its tarball has no epoch.
# A tarball's signature is no tarball.
{ stanza xz-utils 5.4.1-7 "$pin" "$tarball"; stanza xz-utils 1:5.4.1-2 "$pin" "$tarball" "$other" "$tarball.asc"; } >epoch
stanza xz-utils 5.6.2-1 "$other" xz-utils_5.6.2.orig.tar.xz >gone
stanza xz-utils 5.4.1-2 "$other" "$tarball" >repacked
: >empty

# showsrc file | what pick_revision prints | the start of its message
while IFS='|' read -r file expected message; do
    if out=$(pick_revision xz-utils 5.4.1 "$pin" "$file" 2>err); then
        [ "$out" = "$expected" ] || fail "$file: picked '$out', not '$expected'"
        [ ! -s err ] || fail "$file: picked with a message: $(cat err)"
    else
        [ -z "$expected" ] || fail "$file: picked nothing, not '$expected': $(cat err)"
        grep -q "^$message" err || fail "$file: said '$(cat err)', not '$message...'"
        grep -q 'scripts/fetch-sources' err || fail "$file: does not say what to change"
    fi
done <<'CASES'
revisions|5.4.1-1+deb12u2 xz-utils_5.4.1.orig.tar.xz|
epoch|1:5.4.1-2 xz-utils_5.4.1.orig.tar.xz|
gone||fetch-sources: apt has no source of xz-utils 5.4.1, in any Debian revision (it has: 5.6.2-1)
repacked||fetch-sources: the archive's xz-utils 5.4.1 has another upstream tarball (sha256 38f98e
empty||fetch-sources: apt has no source of xz-utils 5.4.1, in any Debian revision (it has: none)
CASES
grep -q 'apt-cache showsrc xz-utils lists both' err || fail "the message for a gone upstream does not say where to look"

# The marker of an unpacked source: a new Debian revision keeps it, a new pin does not.
echo "xz-utils 5.4.1 $pin 5.4.1-1+deb12u1" >marker
unpacked_is marker xz-utils 5.4.1 "$pin" || fail "a source unpacked from another revision of the pinned tarball is fetched again"
! unpacked_is marker xz-utils 5.6.2 "$pin" || fail "a source of another upstream version is kept"
! unpacked_is marker xz-utils 5.4.1 "$other" || fail "a source of another tarball is kept"
! unpacked_is no-marker xz-utils 5.4.1 "$pin" || fail "a source without a marker is kept"
echo "xz-utils 5.4.1-1+deb12u2" >old-marker
! unpacked_is old-marker xz-utils 5.4.1 "$pin" || fail "a marker without the tarball's checksum is taken"

# A machine's apt folder: one-line entries with options and a mirror, deb822
# stanzas (one disabled, one with its key inline), and files apt does not read.
apt=$work/apt
mkdir -p "$apt/sources.list.d"
cat >"$apt/sources.list" <<'LIST'
# deb http://deb.debian.org/debian bullseye main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg arch=amd64] http://ftp.tw.debian.org/debian bookworm main contrib
deb http://ftp.tw.debian.org/debian bookworm-updates main

  deb http://security.debian.org/debian-security bookworm-security main
LIST
cat >"$apt/sources.list.d/mirror.sources" <<'SOURCES'
# The mirror of the machine's provider.
Types: deb
URIs: http://mirror.example.net/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://old.example.net/debian
Suites: bookworm-backports
Components: main
Enabled: no

types: deb deb-i386
URIs: http://mirror.example.net/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7UgrTIPIo2SNRbg
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES
echo 'deb-src http://deb.debian.org/debian bookworm main' >"$apt/sources.list.d/old.list.disabled"
echo 'Types: deb-src' >"$apt/sources.list.d/other.sources.save"

! have_deb_src "$apt" || fail "deb-src entries found where apt reads none"
cat >expected.list <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg arch=amd64] http://ftp.tw.debian.org/debian bookworm main contrib
deb-src http://ftp.tw.debian.org/debian bookworm-updates main
deb-src http://security.debian.org/debian-security bookworm-security main
LIST
cat >expected.sources <<'SOURCES'
# The mirror of the machine's provider.
Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.example.net/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7UgrTIPIo2SNRbg
 -----END PGP PUBLIC KEY BLOCK-----

SOURCES
deb_src_lines "$apt" >got.list
deb_src_stanzas "$apt" >got.sources
diff -u expected.list got.list || fail "deb-src lines"
diff -u expected.sources got.sources || fail "deb-src stanzas"

# Either form written back is found.
cp got.list "$apt/sources.list.d/qrv-deb-src.list"
have_deb_src "$apt" || fail "one-line deb-src entries not found"
rm "$apt/sources.list.d/qrv-deb-src.list"
cp got.sources "$apt/sources.list.d/qrv-deb-src.sources"
have_deb_src "$apt" || fail "deb822 deb-src stanzas not found"
echo "fetch-sources: as expected"
