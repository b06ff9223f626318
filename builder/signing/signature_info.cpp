// Reading an Authenticode signature: the WIN_CERTIFICATE that holds it, the
// PE image digest that it signs (SpcIndirectDataContent), and that digest
// computed again over the file. The PKCS#7 itself is decoded by the
// platform's library (signature_decoding.h).
#include "builder/signing/signature_info.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "builder/signing/der_reading.h"
#include "builder/signing/signature_decoding.h"
#include "package/container_format.h"
#include "package/signature_format.h"
#include "support/file_ops.h"
#include "support/utf8_files.h"

namespace {

using namespace SignatureDecoding;

// Timestamps, in the signer's unsigned attributes: Microsoft's attribute for
// an RFC 3161 token, or a PKCS #9 countersignature (Authenticode's own).
constexpr std::string_view TimestampOids[] = {"1.3.6.1.4.1.311.3.3.1", "1.2.840.113549.1.9.6"};

// The digests an Authenticode signature uses, by the names OpenSSL gives them.
struct DigestName {
    std::string_view Oid;
    const char* Name;
};
constexpr DigestName DigestNames[] = {
    {"1.2.840.113549.2.5", "md5"},
    {"1.3.14.3.2.26", "sha1"},
    {"2.16.840.1.101.3.4.2.1", "sha256"},
    {"2.16.840.1.101.3.4.2.2", "sha384"},
    {"2.16.840.1.101.3.4.2.3", "sha512"},
};

bool ReadRange(FileHandle file, int32_t offset, int32_t count, std::vector<uint8_t>& bytes)
{
    bytes.resize(static_cast<size_t>(count));
    int32_t got = 0;
    return ReadAt(file, offset, bytes.data(), count, got) && got == count;
}

// The PKCS#7 of the table's first WIN_CERTIFICATE, whose length counts its
// 8-byte header; false when it holds none. The signing tool pads the table
// to 8 bytes, so the SignedData ends where its own length says.
bool FirstSignature(std::span<const uint8_t> table, std::span<const uint8_t>& der)
{
    const uint32_t length = Container::LoadLe32(table.data());
    const uint16_t type = Container::LoadLe16(table.data() + 6);
    if (length < static_cast<uint32_t>(Signature::CertificateHeaderSize) || length > table.size() ||
        type != Signature::CertificateTypePkcsSignedData)
        return false;
    der = table.subspan(Signature::CertificateHeaderSize, length - Signature::CertificateHeaderSize);
    std::span<const uint8_t> rest = der;
    if (DerElement whole; NextDerElement(rest, whole)) der = whole.Whole;
    return true;
}

bool HasTimestamp(const SignedData& data)
{
    return std::any_of(data.UnsignedAttributes.begin(), data.UnsignedAttributes.end(), [](const std::string& oid) {
        return std::find(std::begin(TimestampOids), std::end(TimestampOids), oid) != std::end(TimestampOids);
    });
}

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
//   messageDigest DigestInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET STRING } }
bool SignedImageDigest(const SignedData& data, std::vector<uint8_t>& digest)
{
    if (data.ContentType != IndirectDataOid) return false;
    std::span<const uint8_t> bytes(data.Content);
    DerElement content, skipped, digestInfo, value;
    if (!NextDerElement(bytes, content) || content.Tag != DerTag::Sequence) return false;
    bytes = content.Content;
    if (!NextDerElement(bytes, skipped)) return false;  // the data
    if (!NextDerElement(bytes, digestInfo) || digestInfo.Tag != DerTag::Sequence) return false;
    bytes = digestInfo.Content;
    if (!NextDerElement(bytes, skipped)) return false;  // the algorithm: the signer's is taken
    if (!NextDerElement(bytes, value) || value.Tag != DerTag::OctetString) return false;
    digest.assign(value.Content.begin(), value.Content.end());
    return true;
}

// The PE image digest: the whole file before the certificate table but the
// checksum and the security directory entry.
bool ImageDigest(FileHandle file, const PackageExtent& extent, const std::string& name, std::vector<uint8_t>& digest)
{
    Digest hash(name);
    const std::array<std::pair<int32_t, int32_t>, 3> ranges{{
        {0, extent.CheckSumAt},
        {extent.CheckSumAt + 4, extent.SecurityEntryAt},
        {extent.SecurityEntryAt + Signature::DirectoryEntrySize, extent.CertificateOffset},
    }};
    std::vector<uint8_t> buffer(1 << 16);
    for (const auto& [from, to] : ranges) {
        for (int32_t at = from; at < to;) {
            const int32_t n = std::min<int32_t>(to - at, static_cast<int32_t>(buffer.size()));
            int32_t got = 0;
            if (!ReadAt(file, at, buffer.data(), n, got) || got != n) return false;
            if (!hash.Add(std::span(buffer.data(), static_cast<size_t>(n)))) return false;
            at += n;
        }
    }
    return hash.Finish(digest);
}

}  // namespace

SignatureInfo ReadSignatureInfo(const std::string& path, const PackageExtent& extent)
{
    SignatureInfo info;
    if (extent.CertificateOffset == 0) return info;
    info.Signed = true;
    ScopedFile file(OpenReadOnlyUtf8(path));
    std::vector<uint8_t> table;
    if (!file || !ReadRange(file.Get(), extent.CertificateOffset, extent.CertificateSize, table)) {
        info.Problem = "the certificate table does not read";
        return info;
    }
    std::span<const uint8_t> der;
    if (!FirstSignature(table, der)) {
        info.Problem = "the certificate table holds no PKCS#7 signature";
        return info;
    }
    SignedData data;
    if (!DecodeSignedData(der, data)) {
        info.Problem = "the signature does not read as PKCS#7 signed data";
        return info;
    }
    info.Signer = data.Signer;
    info.Timestamped = HasTimestamp(data);
    const auto known = std::find_if(std::begin(DigestNames), std::end(DigestNames),
                                    [&](const DigestName& d) { return d.Oid == data.DigestOid; });
    std::vector<uint8_t> signedDigest;
    std::vector<uint8_t> fileDigest;
    if (known == std::end(DigestNames) || !SignedImageDigest(data, signedDigest) ||
        !ImageDigest(file.Get(), extent, known->Name, fileDigest)) {
        info.Problem = "the signed digest does not read";
        return info;
    }
    info.Digest = known->Name;
    info.DigestMatches = signedDigest == fileDigest;
    info.CoversPackage = info.DigestMatches && extent.End <= extent.CertificateOffset;
    return info;
}
