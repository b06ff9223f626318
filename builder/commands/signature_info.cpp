// Reading an Authenticode signature with OpenSSL: the PKCS#7 SignedData in
// the certificate table, its signer, and the PE image digest that it signs
// (SpcIndirectDataContent), computed again over the file.
#include "builder/commands/signature_info.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <vector>

#include "builder/commands/openssl_owners.h"
#include "package/container_format.h"
#include "package/signature_format.h"
#include "support/file_ops.h"

namespace {

// Microsoft's attributes for a timestamp of either kind.
constexpr char Rfc3161TimestampOid[] = "1.3.6.1.4.1.311.3.3.1";

// A short read counts as failure, so on success the vector holds exactly count bytes from offset.
bool ReadRange(FileHandle file, int32_t offset, int32_t count, std::vector<uint8_t>& bytes)
{
    bytes.resize(static_cast<size_t>(count));
    int32_t got = 0;
    return ReadAt(file, offset, bytes.data(), count, got) && got == count;
}

// One DER element at p (within end): its content's start and length.
bool NextElement(const unsigned char*& p, const unsigned char* end, const unsigned char*& content, long& length,
                 int& tag)
{
    int objectClass = 0;
    const unsigned char* at = p;
    // The return value carries flags, with 0x80 marking a header that does not parse. For the
    // bytes 30 03 04 01 AA it gives tag 16 and length 3, content starts at the third byte, and p
    // ends up behind the fifth.
    const int flags = ASN1_get_object(&at, &length, &tag, &objectClass, end - p);
    if ((flags & 0x80) != 0 || length < 0 || length > end - at) return false;
    content = at;
    // Moves past the whole element, so the next call reads its sibling. To go inside instead, the
    // caller sets p and end from content and length.
    p = at + length;
    return true;
}

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
//   messageDigest DigestInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET STRING } }
bool SignedImageDigest(const PKCS7* p7, std::vector<uint8_t>& digest)
{
    // d is a union, so d.sign is valid only for signed data; ReadSignatureInfo checks the type
    // before it calls this.
    const PKCS7* contents = p7->d.sign->contents;
    if (contents == nullptr || contents->d.other == nullptr || contents->d.other->type != V_ASN1_SEQUENCE)
        return false;
    const ASN1_STRING* sequence = contents->d.other->value.sequence;
    // An ASN1_TYPE keeps a SEQUENCE with its own tag and length, so the first element read here is
    // the outer sequence itself.
    const unsigned char* p = ASN1_STRING_get0_data(sequence);
    const unsigned char* end = p + ASN1_STRING_length(sequence);
    const unsigned char* content = nullptr;
    long length = 0;
    int tag = 0;
    if (!NextElement(p, end, content, length, tag) || tag != V_ASN1_SEQUENCE) return false;
    // Narrowing end along with p keeps the inner elements within their parent.
    p = content;
    end = content + length;
    if (!NextElement(p, end, content, length, tag)) return false;  // the data: skipped
    if (!NextElement(p, end, content, length, tag) || tag != V_ASN1_SEQUENCE) return false;
    p = content;
    end = content + length;
    if (!NextElement(p, end, content, length, tag)) return false;  // the algorithm: from the signer info
    if (!NextElement(p, end, content, length, tag) || tag != V_ASN1_OCTET_STRING) return false;
    // content points into memory that p7 owns, hence the copy.
    digest.assign(content, content + length);
    return true;
}

// The PE image digest: the whole file before the certificate table but the
// checksum and the security directory entry.
bool ImageDigest(FileHandle file, const PackageExtent& extent, const EVP_MD* md, std::vector<uint8_t>& digest)
{
    OpenSsl::DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return false;
    // Half-open ranges. With the checksum at 216, an 8-byte directory entry at 296 and the table
    // at 1000, they are [0, 216), [220, 296) and [304, 1000). Both fields left out change when a
    // signature is attached, so hashing them would break the match.
    const std::array<std::pair<int32_t, int32_t>, 3> ranges{{
        {0, extent.CheckSumAt},
        {extent.CheckSumAt + 4, extent.SecurityEntryAt},
        {extent.SecurityEntryAt + Signature::DirectoryEntrySize, extent.CertificateOffset},
    }};
    std::vector<uint8_t> buffer(1 << 16);
    for (const auto& [from, to] : ranges) {
        for (int32_t at = from; at < to;) {
            // A range of 150000 bytes is read as 65536, 65536 and 18928.
            const int32_t n = std::min<int32_t>(to - at, static_cast<int32_t>(buffer.size()));
            int32_t got = 0;
            if (!ReadAt(file, at, buffer.data(), n, got) || got != n) return false;
            if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n)) != 1) return false;
            at += n;
        }
    }
    // The final call writes straight into the vector, so it needs the full digest size beforehand.
    digest.resize(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return false;
    digest.resize(length);
    return true;
}

std::string SubjectOf(X509* certificate)
{
    OpenSsl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // RFC 2253 escaping, in the order the certificate lists the names (CN first).
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(certificate), 0,
                       (XN_FLAG_RFC2253 & ~XN_FLAG_DN_REV & ~ASN1_STRFLGS_ESC_MSB));
    // Points into the BIO's own buffer, which is freed on return; the text is copied into the
    // string before that.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// Tells whether a timestamp is present among the signer's unsigned attributes, as a PKCS#9
// countersignature or under the RFC 3161 identifier. Its content is not examined.
bool HasTimestamp(PKCS7_SIGNER_INFO* signer)
{
    if (PKCS7_get_attribute(signer, NID_pkcs9_countersignature) != nullptr) return true;
    OpenSsl::Object rfc3161(OBJ_txt2obj(Rfc3161TimestampOid, 1));
    const STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
    // The search starts before the first attribute with -1, and a negative result means not found.
    // A signer without unsigned attributes may have no stack at all.
    return rfc3161 && attributes != nullptr && X509at_get_attr_by_OBJ(attributes, rfc3161.get(), -1) >= 0;
}

}  // namespace

SignatureInfo ReadSignatureInfo(const std::string& path, const PackageExtent& extent)
{
    SignatureInfo info;
    if (extent.CertificateOffset == 0) return info;
    // Set from the table's presence alone, so a result that carries a Problem still counts as
    // signed.
    info.Signed = true;
    ScopedFile file(OpenReadOnly(path));
    std::vector<uint8_t> table;
    if (!file || !ReadRange(file.Get(), extent.CertificateOffset, extent.CertificateSize, table)) {
        info.Problem = "the certificate table does not read";
        return info;
    }
    // The first WIN_CERTIFICATE: its length counts its 8-byte header.
    const uint32_t length = Container::LoadLe32(table.data());
    const uint16_t type = Container::LoadLe16(table.data() + 6);
    // The lower bound keeps the subtraction of the header size below from wrapping around; the
    // upper one keeps the DER parser inside the table.
    if (length < static_cast<uint32_t>(Signature::CertificateHeaderSize) || length > table.size() ||
        type != Signature::CertificateTypePkcsSignedData) {
        info.Problem = "the certificate table holds no PKCS#7 signature";
        return info;
    }
    // d2i_PKCS7 advances the pointer it is given, so it gets a variable of its own.
    const unsigned char* der = table.data() + Signature::CertificateHeaderSize;
    OpenSsl::Pkcs7 p7(d2i_PKCS7(nullptr, &der, length - Signature::CertificateHeaderSize));
    STACK_OF(PKCS7_SIGNER_INFO)* signers = p7 && PKCS7_type_is_signed(p7.get()) ? PKCS7_get_signer_info(p7.get()) : nullptr;
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) < 1) {
        info.Problem = "the signature does not read as PKCS#7 signed data";
        return info;
    }
    // Only the first signer is reported. It belongs to p7, as does the certificate found below, so
    // neither is freed here.
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);

    X509* certificate = X509_find_by_issuer_and_serial(p7->d.sign->cert, signer->issuer_and_serial->issuer,
                                                       signer->issuer_and_serial->serial);
    // A missing certificate is no Problem: Signer keeps its initial value and the digests are
    // still compared.
    if (certificate != nullptr) info.Signer = SubjectOf(certificate);
    info.Timestamped = HasTimestamp(signer);

    const EVP_MD* md = EVP_get_digestbyobj(signer->digest_alg->algorithm);
    // Filled in before md is checked, so the name is reported even when OpenSSL has no
    // implementation of the algorithm.
    info.Digest = OBJ_nid2sn(OBJ_obj2nid(signer->digest_alg->algorithm));
    std::transform(info.Digest.begin(), info.Digest.end(), info.Digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<uint8_t> signedDigest;
    std::vector<uint8_t> fileDigest;
    // The order matters: ImageDigest needs a non-null md, and the file is hashed only once there
    // is a signed digest to compare with.
    if (md == nullptr || !SignedImageDigest(p7.get(), signedDigest) ||
        !ImageDigest(file.Get(), extent, md, fileDigest)) {
        info.Problem = "the signed digest does not read";
        return info;
    }
    info.DigestMatches = signedDigest == fileDigest;
    // Bytes from the table onwards are not hashed, so the package must end at or before it. With
    // the table at 1000, a package ending at 900 is covered and one ending at 1200 is not.
    info.CoversPackage = info.DigestMatches && extent.End <= extent.CertificateOffset;
    return info;
}
