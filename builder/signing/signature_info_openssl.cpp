// The signature reader's decoding with OpenSSL: the PKCS#7 SignedData, its
// first signer and that signer's certificate, and the digests.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "builder/signing/openssl_owners.h"
#include "builder/signing/signature_decoding.h"

namespace SignatureDecoding {

namespace {

// The final 1 asks OBJ_obj2txt for the dotted numbers even when OpenSSL has a name for the type,
// since the reader compares dotted text. The length returned is that of the full text, so 128 or
// more means it was cut to fit, and the result is empty instead of a shortened identifier.
std::string DottedText(const ASN1_OBJECT* object)
{
    char text[128];
    const int length = OBJ_obj2txt(text, sizeof text, object, 1);
    return length > 0 && static_cast<size_t>(length) < sizeof text ? std::string(text) : std::string();
}

std::string SubjectOf(X509* certificate)
{
    OpenSsl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // RFC 2253 escaping, in the order the certificate lists the names (CN first).
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(certificate), 0,
                       (XN_FLAG_RFC2253 & ~XN_FLAG_DN_REV & ~ASN1_STRFLGS_ESC_MSB));
    char* data = nullptr;
    // The pointer is into the BIO's own memory, so the text is copied out before bio is freed on
    // return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// The signed content's DER. OpenSSL keeps a content of a type it does not
// know (as Authenticode's is) as ANY; of the types it knows, the union holds
// something else.
void ContentOf(const PKCS7* contents, SignedData& data)
{
    if (contents == nullptr || contents->type == nullptr) return;
    data.ContentType = DottedText(contents->type);
    // The type decides which member of the union d is valid, so it is checked before d.other is
    // read.
    if (data.ContentType != IndirectDataOid) return;
    const ASN1_TYPE* other = contents->d.other;
    if (other == nullptr || other->type != V_ASN1_SEQUENCE) return;
    const ASN1_STRING* sequence = other->value.sequence;
    const unsigned char* bytes = ASN1_STRING_get0_data(sequence);
    // For a SEQUENCE held as ANY, OpenSSL keeps the whole encoding, so these bytes include the
    // identifier and length that Content calls for.
    data.Content.assign(bytes, bytes + ASN1_STRING_length(sequence));
}

}  // namespace

bool DecodeSignedData(std::span<const uint8_t> der, SignedData& data)
{
    // d2i_PKCS7 advances the pointer it is given, hence a copy. The signers, certificate and
    // attributes below all belong to p7 and are not freed here.
    const unsigned char* p = der.data();
    OpenSsl::Pkcs7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    STACK_OF(PKCS7_SIGNER_INFO)* signers = p7 && PKCS7_type_is_signed(p7.get()) ? PKCS7_get_signer_info(p7.get()) : nullptr;
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) < 1) return false;
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);

    // Null when the message does not carry the signer's certificate: Signer then stays empty and
    // decoding still succeeds.
    X509* certificate = X509_find_by_issuer_and_serial(p7->d.sign->cert, signer->issuer_and_serial->issuer,
                                                       signer->issuer_and_serial->serial);
    if (certificate != nullptr) data.Signer = SubjectOf(certificate);
    data.DigestOid = DottedText(signer->digest_alg->algorithm);
    for (int i = 0; i < X509at_get_attr_count(signer->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = X509at_get_attr(signer->unauth_attr, i);
        data.UnsignedAttributes.push_back(DottedText(X509_ATTRIBUTE_get0_object(attribute)));
    }
    ContentOf(p7->d.sign->contents, data);
    return true;
}

struct Digest::State {
    OpenSsl::DigestContext Context{EVP_MD_CTX_new()};
    // True from a successful init until Finish succeeds; Add and Finish fail without it.
    bool Ready = false;
};

Digest::Digest(const std::string& name) : state_(std::make_unique<State>())
{
    const EVP_MD* md = EVP_get_digestbyname(name.c_str());
    state_->Ready = md != nullptr && state_->Context && EVP_DigestInit_ex(state_->Context.get(), md, nullptr) == 1;
}

// Defined here because unique_ptr needs State complete to delete it.
Digest::~Digest() = default;

bool Digest::Add(std::span<const uint8_t> bytes)
{
    return state_->Ready && EVP_DigestUpdate(state_->Context.get(), bytes.data(), bytes.size()) == 1;
}

bool Digest::Finish(std::vector<uint8_t>& digest)
{
    if (!state_->Ready) return false;
    // Room for the longest digest, then cut to the length written: 32 bytes for sha256.
    digest.resize(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->Context.get(), digest.data(), &length) != 1) return false;
    digest.resize(length);
    state_->Ready = false;
    return true;
}

}  // namespace SignatureDecoding
