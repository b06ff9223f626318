// Fuzz target: the bytes as a signed package file, whose signature is read
// as `qrvbuild inspect` reads it: the certificate table found by the
// loader's rule (LocatePackage), its WIN_CERTIFICATE, the PKCS#7 (OpenSSL,
// as on Linux), the signed image digest (the DER walk) and the digest
// computed again over the file. Every SEQUENCE in the table is also written
// as a certificate name, as the Windows side writes the signer's subject.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "builder/signing/der_reading.h"
#include "builder/signing/signature_info.h"
#include "builder/signing/signer_name.h"
#include "package/package_extent.h"
#include "package/signature_format.h"
#include "support/file_ops.h"
#include "support/utf8_files.h"
#include "fuzz_check.h"
#include "fuzz_input_file.h"

namespace {

// Deeper DER than a certificate holds is not walked: the walk recurses.
constexpr int MaxDepth = 32;
constexpr uint8_t Constructed = 0x20;

void WriteNames(std::span<const uint8_t> bytes, int depth)
{
    DerElement element;
    while (depth < MaxDepth && NextDerElement(bytes, element)) {
        if (element.Tag == DerTag::Sequence) (void)NameText(element.Whole);
        if ((element.Tag & Constructed) != 0) WriteNames(element.Content, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_input::SetUp("signed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX) return 0;
    fuzz_input::Write(data, size);
    const std::string& path = fuzz_input::InputPath;
    PackageExtent extent;
    {
        ScopedFile file(OpenReadOnlyUtf8(path));
        QRV_FUZZ_CHECK(static_cast<bool>(file), "the package file opens");
        // inspect stops at a table that does not fit, before the reader.
        if (LocatePackage(file.Get(), static_cast<int32_t>(size), extent) != ResultCode::Ok) return 0;
    }
    const SignatureInfo info = ReadSignatureInfo(path, extent);
    QRV_FUZZ_CHECK(info.Signed == (extent.CertificateOffset != 0), "a file is signed when it has a table");
    if (!info.Signed)
        QRV_FUZZ_CHECK(info.Problem.empty() && info.Signer.empty(), "an unsigned file has no signature's findings");
    QRV_FUZZ_CHECK(!info.CoversPackage || info.DigestMatches, "a signature covers the package only by its digest");
    QRV_FUZZ_CHECK(!info.DigestMatches || !info.Digest.empty(), "a matching digest is named");
    if (!info.Problem.empty())
        QRV_FUZZ_CHECK(info.Digest.empty() && !info.DigestMatches, "a signature with a problem claims no digest");
    QRV_FUZZ_CHECK(!fuzz_input::FileLeftOpen(path), "reading the signature leaves no file open");

    if (info.Signed) {
        const std::span<const uint8_t> table(data + extent.CertificateOffset, static_cast<size_t>(extent.CertificateSize));
        WriteNames(table.subspan(Signature::CertificateHeaderSize), 0);
    }
    return 0;
}
