#!/bin/sh
# Signed packages for the signature reader's tests, which both builds run
# over the same cases (tests/builder/signing/signature_info_test.cpp): signed, signed
# again with another key and digest, timestamped, changed after signing, and
# certificate tables damaged in several ways. osslsigncode signs them with
# throwaway keys that have no password.
#   signed_packages.sh OUT_DIR TOOLS_DIR MAKE_SAMPLE...
# MAKE_SAMPLE... STUB OUT must write a package (tests/e2e/make_sample, run
# natively or under Wine); the stub is a minimal PE image made here.
set -eu
out=$1 tools=$2
shift 2

rm -rf "$out"
mkdir -p "$out"
cd "$out"

python3 - <<'PY'
import struct
# PE32+ headers in 0x200 bytes, then one section of 0x200 bytes.
pe, optional = 0x80, 0x80 + 24
image = bytearray(0x400)
image[0:2] = b"MZ"
struct.pack_into("<I", image, 0x3C, pe)
image[pe:pe + 4] = b"PE\0\0"
struct.pack_into("<HHIIIHH", image, pe + 4, 0x8664, 1, 0, 0, 0, 240, 0x22)
struct.pack_into("<HBBIIII", image, optional, 0x20B, 14, 0, 0x200, 0, 0, 0x1000)
struct.pack_into("<QII", image, optional + 24, 0x140000000, 0x1000, 0x200)
struct.pack_into("<H", image, optional + 48, 6)
struct.pack_into("<IIIH", image, optional + 56, 0x2000, 0x200, 0, 3)
struct.pack_into("<I", image, optional + 108, 16)
section = optional + 240
struct.pack_into("<8sIIII", image, section, b".text", 0x200, 0x1000, 0x200, 0x200)
struct.pack_into("<I", image, section + 36, 0x60000020)
image[0x200] = 0xC3
open("stub.exe", "wb").write(image)
PY
"$@" stub.exe unsigned.exe

# Two throwaway signers: an RSA key, and an EC key whose subject needs
# escapes, holds UTF-8 and a name of two values.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvel Test Vendor/O=Signing Test" \
    -addext "extendedKeyUsage=codeSigning" -keyout a.key -out a.pem 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -utf8 \
    -subj '/C=TW/O=Zürich 測試, "Lab"/OU=Tools+CN=#1 Vendor <B>; x/emailAddress=dev@example.com' \
    -addext "extendedKeyUsage=codeSigning" -keyout b.key -out b.pem 2>/dev/null

osslsigncode sign -h sha256 -certs a.pem -key a.key -in unsigned.exe -out signed.exe >/dev/null
osslsigncode sign -h sha1 -certs b.pem -key b.key -in signed.exe -out resigned.exe >/dev/null
. "$tools/local-tsa"
start_local_tsa
osslsigncode sign -h sha256 -certs a.pem -key a.key -ts "$tsa_url" -in unsigned.exe -out stamped.exe >/dev/null ||
    { stop_local_tsa; exit 1; }
stop_local_tsa

# Changes after signing: a byte of the image, and the certificate table's
# header, length and DER.
python3 - <<'PY'
import struct
signed = open("signed.exe", "rb").read()
pe = struct.unpack_from("<I", signed, 0x3C)[0]
table = struct.unpack_from("<I", signed, pe + 24 + 112 + 4 * 8)[0]

def write(name, change):
    data = bytearray(signed)
    change(data)
    open(name, "wb").write(data)

# The first occurrence, or every one.
def replace_in_table(data, old, new, every=False):
    body = bytes(data[table:])
    assert old in body, old.hex()
    data[table:] = body.replace(old, new, -1 if every else 1)

def flip_code(data): data[0x300] ^= 1
def x509_type(data): struct.pack_into("<H", data, table + 6, 1)
def cut_short(data): struct.pack_into("<I", data, table, 8 + 64)
def garbage(data): data[table + 8:] = bytes(len(data) - table - 8)

signed_data = bytes.fromhex("06092a864886f70d010702")   # 1.2.840.113549.1.7.2
indirect_data = bytes.fromhex("060a2b0601040182370201") + b"\x04"  # 1.3.6.1.4.1.311.2.1.4
sha256 = bytes.fromhex("0609608648016503040201")       # 2.16.840.1.101.3.4.2.1
write("tampered.exe", flip_code)
write("x509-type.exe", x509_type)
write("cut-short.exe", cut_short)
write("garbage.exe", garbage)
write("not-signed-data.exe", lambda d: replace_in_table(d, signed_data, signed_data[:-1] + b"\x01"))
write("other-content.exe", lambda d: replace_in_table(d, indirect_data, indirect_data[:-1] + b"\x63"))
write("unknown-digest.exe", lambda d: replace_in_table(d, sha256, sha256[:-1] + b"\x7f", every=True))
PY
