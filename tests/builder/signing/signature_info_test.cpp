// The signature reader over packages that osslsigncode signed
// (signed_packages.sh). Both builds run this same table: the native one
// reads with OpenSSL, the Windows one with crypt32 and bcrypt, so inspect
// says the same of every package on both.
#include <gtest/gtest.h>

#include <string>

#include "builder/signing/signature_info.h"
#include "package/package_extent.h"
#include "support/file_ops.h"
#include "tests/tools/result_code_print.h"

namespace {

// The signers' subjects as OpenSSL prints them: the second one escapes, has
// UTF-8 (Zürich 測試) and a name of two values.
const std::string VendorA = "CN=Quorvel Test Vendor,O=Signing Test";
const std::string VendorB = "C=TW,O=Z\xC3\xBCrich \xE6\xB8\xAC\xE8\xA9\xA6\\, \\\"Lab\\\",OU=Tools+CN=\\#1 Vendor "
                            "\\<B\\>\\; x,emailAddress=dev@example.com";

SignatureInfo Covering(const std::string& signer, const std::string& digest, bool timestamped = false)
{
    return {.Signed = true, .Signer = signer, .Digest = digest, .CoversPackage = true, .DigestMatches = true,
            .Timestamped = timestamped};
}

SignatureInfo Damaged(const std::string& problem, const std::string& signer = "")
{
    return {.Signed = true, .Signer = signer, .Problem = problem};
}

constexpr char NoPkcs7[] = "the certificate table holds no PKCS#7 signature";
constexpr char NoSignedData[] = "the signature does not read as PKCS#7 signed data";
constexpr char NoDigest[] = "the signed digest does not read";

struct SignatureCase {
    std::string File;  // in the fixtures' folder, without ".exe"
    SignatureInfo Expected;
};

const SignatureCase Cases[] = {
    {"unsigned", {}},
    {"signed", Covering(VendorA, "sha256")},
    {"resigned", Covering(VendorB, "sha1")},  // another key and digest over the first signature
    {"stamped", Covering(VendorA, "sha256", true)},
    {"tampered", {.Signed = true, .Signer = VendorA, .Digest = "sha256"}},
    {"x509-type", Damaged(NoPkcs7)},
    {"cut-short", Damaged(NoSignedData)},
    {"garbage", Damaged(NoSignedData)},
    {"not-signed-data", Damaged(NoSignedData)},
    {"other-content", Damaged(NoDigest, VendorA)},
    {"unknown-digest", Damaged(NoDigest, VendorA)},
};

// Every field, so that one comparison shows all that differ.
std::string Described(const SignatureInfo& s)
{
    const auto flag = [](bool value) { return value ? "yes" : "no"; };
    return std::string("signed ") + flag(s.Signed) + ", signer [" + s.Signer + "], digest [" + s.Digest +
           "], covers " + flag(s.CoversPackage) + ", matches " + flag(s.DigestMatches) + ", timestamped " +
           flag(s.Timestamped) + ", problem [" + s.Problem + "]";
}

// Named by its label in test names and messages.
void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.File; }

class SignatureInfoTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureInfoTest, ReadsAsOpenSslDoes)
{
    const std::string path = std::string(QRV_SIGNED_PACKAGES) + "/" + GetParam().File + ".exe";
    ScopedFile file(OpenReadOnly(path));
    ASSERT_TRUE(file) << path;
    PackageExtent extent;
    ASSERT_EQ(LocatePackage(file.Get(), FileLength(file.Get()), extent), ResultCode::Ok);
    file.Reset();
    EXPECT_EQ(Described(ReadSignatureInfo(path, extent)), Described(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Packages, SignatureInfoTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<SignatureCase>& param) {
                             std::string name = param.param.File;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
