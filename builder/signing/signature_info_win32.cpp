// The signature reader's decoding with the system's crypt32 (the PKCS#7
// SignedData, its first signer and that signer's certificate) and bcrypt
// (the digests). The signer's subject is written as OpenSSL writes it.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "builder/signing/signature_decoding.h"
#include "builder/signing/signer_name.h"

namespace SignatureDecoding {

namespace {

constexpr DWORD Encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct MessageCloser {
    void operator()(void* message) const { CryptMsgClose(message); }
};
struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct CertificateFreer {
    void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};
using Message = std::unique_ptr<void, MessageCloser>;
using Store = std::unique_ptr<void, StoreCloser>;
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

// A parameter of variable size; false when the message has none.
bool Parameter(HCRYPTMSG message, DWORD type, std::vector<uint8_t>& value)
{
    DWORD size = 0;
    if (!CryptMsgGetParam(message, type, 0, nullptr, &size)) return false;
    value.resize(size);
    if (size != 0 && !CryptMsgGetParam(message, type, 0, value.data(), &size)) return false;
    value.resize(size);
    return true;
}

bool NumberParameter(HCRYPTMSG message, DWORD type, DWORD& value)
{
    DWORD size = sizeof value;
    return CryptMsgGetParam(message, type, 0, &value, &size) != FALSE;
}

std::string SubjectOf(HCRYPTMSG message, const CMSG_SIGNER_INFO& signer)
{
    // The message's certificates, as a store to search by issuer and serial.
    Store store(CertOpenStore(CERT_STORE_PROV_MSG, Encoding, 0, 0, message));
    if (!store) return {};
    CERT_INFO wanted{};
    wanted.Issuer = signer.Issuer;
    wanted.SerialNumber = signer.SerialNumber;
    Certificate certificate(
        CertFindCertificateInStore(store.get(), Encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (!certificate) return {};
    const CERT_NAME_BLOB& subject = certificate->pCertInfo->Subject;
    return NameText(std::span<const uint8_t>(subject.pbData, subject.cbData));
}

// A NUL-terminated parameter (an object identifier) as text.
std::string Text(const std::vector<uint8_t>& value)
{
    const auto end = std::find(value.begin(), value.end(), uint8_t{0});
    return std::string(value.begin(), end);
}

// The message decoded, or none when it does not decode with these flags.
Message Decoded(std::span<const uint8_t> der, DWORD flags)
{
    Message message(CryptMsgOpenToDecode(Encoding, flags, 0, 0, nullptr, nullptr));
    if (!message || der.size() > MAXDWORD ||
        !CryptMsgUpdate(message.get(), der.data(), static_cast<DWORD>(der.size()), TRUE))
        return nullptr;
    return message;
}

}  // namespace

bool DecodeSignedData(std::span<const uint8_t> der, SignedData& data)
{
    // crypt32 digests the signed content while it decodes it, and so refuses
    // a signer's digest it does not know, which OpenSSL reads (the reader
    // then says the digest does not read). Decoded as detached, the content
    // is left undigested.
    Message message = Decoded(der, 0);
    if (!message) message = Decoded(der, CMSG_DETACHED_FLAG);
    if (!message) return false;
    DWORD type = 0;
    DWORD signers = 0;
    std::vector<uint8_t> signerInfo;
    if (!NumberParameter(message.get(), CMSG_TYPE_PARAM, type) || type != CMSG_SIGNED ||
        !NumberParameter(message.get(), CMSG_SIGNER_COUNT_PARAM, signers) || signers < 1 ||
        !Parameter(message.get(), CMSG_SIGNER_INFO_PARAM, signerInfo))
        return false;
    const auto& signer = *reinterpret_cast<const CMSG_SIGNER_INFO*>(signerInfo.data());

    data.Signer = SubjectOf(message.get(), signer);
    if (signer.HashAlgorithm.pszObjId != nullptr) data.DigestOid = signer.HashAlgorithm.pszObjId;
    for (DWORD i = 0; i < signer.UnauthAttrs.cAttr; ++i)
        data.UnsignedAttributes.emplace_back(signer.UnauthAttrs.rgAttr[i].pszObjId);
    std::vector<uint8_t> contentType;
    if (Parameter(message.get(), CMSG_INNER_CONTENT_TYPE_PARAM, contentType)) data.ContentType = Text(contentType);
    // For a type other than data, crypt32 gives the content's whole DER.
    if (data.ContentType == IndirectDataOid && !Parameter(message.get(), CMSG_CONTENT_PARAM, data.Content))
        data.Content.clear();
    return true;
}

struct Digest::State {
    BCRYPT_ALG_HANDLE Algorithm = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
    DWORD Length = 0;

    ~State()
    {
        if (Hash != nullptr) BCryptDestroyHash(Hash);
        if (Algorithm != nullptr) BCryptCloseAlgorithmProvider(Algorithm, 0);
    }
};

namespace {

// bcrypt's name of each digest the reader knows.
const wchar_t* AlgorithmOf(const std::string& name)
{
    if (name == "md5") return BCRYPT_MD5_ALGORITHM;
    if (name == "sha1") return BCRYPT_SHA1_ALGORITHM;
    if (name == "sha256") return BCRYPT_SHA256_ALGORITHM;
    if (name == "sha384") return BCRYPT_SHA384_ALGORITHM;
    if (name == "sha512") return BCRYPT_SHA512_ALGORITHM;
    return nullptr;
}

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Digest::Digest(const std::string& name) : state_(std::make_unique<State>())
{
    const wchar_t* algorithm = AlgorithmOf(name);
    ULONG got = 0;
    if (algorithm == nullptr || !Succeeded(BCryptOpenAlgorithmProvider(&state_->Algorithm, algorithm, nullptr, 0)) ||
        !Succeeded(BCryptGetProperty(state_->Algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&state_->Length),
                                     sizeof state_->Length, &got, 0)) ||
        !Succeeded(BCryptCreateHash(state_->Algorithm, &state_->Hash, nullptr, 0, nullptr, 0, 0)))
        state_->Hash = nullptr;
}

Digest::~Digest() = default;

bool Digest::Add(std::span<const uint8_t> bytes)
{
    if (state_->Hash == nullptr || bytes.size() > std::numeric_limits<ULONG>::max()) return false;
    // bcrypt's signature lacks the const; it only reads the bytes.
    auto* data = const_cast<PUCHAR>(bytes.data());
    return Succeeded(BCryptHashData(state_->Hash, data, static_cast<ULONG>(bytes.size()), 0));
}

bool Digest::Finish(std::vector<uint8_t>& digest)
{
    if (state_->Hash == nullptr) return false;
    digest.resize(state_->Length);
    const bool done = Succeeded(BCryptFinishHash(state_->Hash, digest.data(), state_->Length, 0));
    BCryptDestroyHash(state_->Hash);
    state_->Hash = nullptr;
    return done;
}

}  // namespace SignatureDecoding
