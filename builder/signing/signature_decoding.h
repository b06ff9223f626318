// What the signature reader (signature_info.cpp) takes from a cryptography
// library: the PKCS#7 SignedData decoded, and digests. OpenSSL gives them on
// Linux (signature_info_openssl.cpp), the system's crypt32 and bcrypt on
// Windows (signature_info_win32.cpp); both must read every signature alike,
// for inspect's output is the same on both.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace SignatureDecoding {

// The type of the content an Authenticode signature signs:
// SpcIndirectDataContent, which holds the image digest.
inline constexpr char IndirectDataOid[] = "1.3.6.1.4.1.311.2.1.4";

// The first signer of a SignedData and what it signs.
struct SignedData {
    std::string Signer;     // its certificate's subject as OpenSSL prints it; empty when not carried
    std::string DigestOid;  // its digest algorithm, dotted
    std::vector<std::string> UnsignedAttributes;  // their types, dotted
    std::string ContentType;                      // the signed content's type, dotted
    std::vector<uint8_t> Content;                 // that content's DER, identifier and length included
};

// Decodes the DER of a PKCS#7 SignedData (a ContentInfo); false when it does
// not read as one with a signer.
[[nodiscard]] bool DecodeSignedData(std::span<const uint8_t> der, SignedData& data);

// A digest over bytes given in pieces. name: a digest the reader knows
// ("sha256"); one the library lacks fails at Add or Finish.
class Digest {
public:
    explicit Digest(const std::string& name);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    [[nodiscard]] bool Add(std::span<const uint8_t> bytes);
    [[nodiscard]] bool Finish(std::vector<uint8_t>& digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace SignatureDecoding
