// The signer's subject as the Windows side writes it (signer_name.cpp) must
// be OpenSSL's text, byte for byte: names of every string type, the escapes
// at every place, multi-valued names, types OpenSSL does not know, and
// every attribute type OpenSSL names in the arcs the table covers.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "builder/signing/signer_name.h"

namespace {

struct NameFree {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
using Name = std::unique_ptr<X509_NAME, NameFree>;

struct Entry {
    std::string Type;   // a short name or a dotted number
    int StringType;     // V_ASN1_..., or MBSTRING_UTF8 to let OpenSSL choose
    std::string Bytes;  // the value's content as stored
    bool SameRdn = false;  // joins the previous entry's RDN
};

Name MakeName(const std::vector<Entry>& entries)
{
    Name name(X509_NAME_new());
    for (const Entry& e : entries) {
        ASN1_OBJECT* type = OBJ_txt2obj(e.Type.c_str(), 0);
        EXPECT_NE(type, nullptr) << e.Type;
        const int added = X509_NAME_add_entry_by_OBJ(name.get(), type, e.StringType,
                                                     reinterpret_cast<const unsigned char*>(e.Bytes.data()),
                                                     static_cast<int>(e.Bytes.size()), -1, e.SameRdn ? -1 : 0);
        EXPECT_EQ(added, 1) << e.Type;
        ASN1_OBJECT_free(type);
    }
    return name;
}

// The name as a certificate holds it: encoded (which sorts the values of a
// multi-valued name) and read back as OpenSSL reads a certificate's subject.
std::vector<uint8_t> Encoded(const X509_NAME* name)
{
    unsigned char* der = nullptr;
    const int length = i2d_X509_NAME(name, &der);
    EXPECT_GT(length, 0);
    std::vector<uint8_t> bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return bytes;
}

// OpenSSL's text of the name read from der, with the OpenSSL side's flags.
std::string OpenSslText(const std::vector<uint8_t>& der)
{
    const unsigned char* p = der.data();
    const Name name(d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_NE(name, nullptr) << "OpenSSL refuses such a name in a certificate";
    if (!name) return {};
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(bio.get(), name.get(), 0, (XN_FLAG_RFC2253 & ~XN_FLAG_DN_REV & ~ASN1_STRFLGS_ESC_MSB));
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length > 0 ? length : 0));
}

void ExpectOpenSslsText(const std::vector<Entry>& entries)
{
    const std::vector<uint8_t> der = Encoded(MakeName(entries).get());
    EXPECT_EQ(NameText(der), OpenSslText(der));
}

std::string Wide(std::u16string_view text)
{
    std::string bytes;
    for (const char16_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

struct NameCase {
    const char* Label;
    std::vector<Entry> Entries;
};

const std::string Utf8Mixed = "Z\xC3\xBCrich \xE6\xB8\xAC\xE8\xA9\xA6 \xF0\x9F\x94\x91";

const NameCase Cases[] = {
    {"Plain", {{"CN", MBSTRING_UTF8, "Quorvel Test Vendor"}, {"O", MBSTRING_UTF8, "Signing Test"}}},
    {"EscapedEverywhere", {{"CN", V_ASN1_UTF8STRING, "a,b+c\"d\\e<f>g;h=i#j"}}},
    {"LeadingHashAndSpace", {{"CN", V_ASN1_UTF8STRING, "#x"}, {"O", V_ASN1_UTF8STRING, " x"}}},
    {"TrailingSpaceAndHash", {{"CN", V_ASN1_UTF8STRING, "x "}, {"O", V_ASN1_UTF8STRING, "x#"}}},
    {"OneCharacter", {{"CN", V_ASN1_UTF8STRING, " "}, {"O", V_ASN1_UTF8STRING, "#"}, {"OU", V_ASN1_UTF8STRING, ","}}},
    {"Empty", {{"CN", V_ASN1_UTF8STRING, ""}}},
    {"ControlCharacters", {{"CN", V_ASN1_UTF8STRING, std::string("a\x01\tb\x7F", 5) + std::string(1, '\0')}}},
    {"Utf8", {{"O", V_ASN1_UTF8STRING, Utf8Mixed}, {"L", V_ASN1_UTF8STRING, "\xC3\xA9"}}},
    {"Latin1Types",
     {{"CN", V_ASN1_T61STRING, "Caf\xE9 #"}, {"O", V_ASN1_IA5STRING, "a b\xFF"},
      {"C", V_ASN1_PRINTABLESTRING, "TW"}, {"serialNumber", V_ASN1_NUMERICSTRING, "0123"}}},
    {"BmpString", {{"CN", V_ASN1_BMPSTRING, Wide(u" \u6E2C\u8A66,\u00FC ")}}},
    {"UniversalString", {{"CN", V_ASN1_UNIVERSALSTRING, std::string("\0\0\0#\0\x01\xF5\x11\0\0\0 ", 12)}}},
    {"MultiValued",
     {{"OU", MBSTRING_UTF8, "Tools"}, {"CN", MBSTRING_UTF8, "Vendor", true}, {"C", MBSTRING_UTF8, "TW"},
      {"DC", V_ASN1_IA5STRING, "example", true}, {"DC", V_ASN1_IA5STRING, "com", true}}},
    {"UnknownTypeDumped", {{"1.2.3.4.5", V_ASN1_UTF8STRING, "x,y"}, {"CN", V_ASN1_UTF8STRING, "z"}}},
    {"LongUnknownType",
     {{"1.3.6.1.4.1.99999999.123456789.987654321.4294967295.18446744073709551615.7.7.7.7.7.7.7.7",
       V_ASN1_PRINTABLESTRING, "v"}}},
    {"EmailAndStreet", {{"emailAddress", V_ASN1_IA5STRING, "dev@example.com"}, {"street", MBSTRING_UTF8, "1 Road"}}},
};

// Named by its label in test names and messages.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.Label; }

class SignerNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SignerNameTest, IsOpenSslsText)
{
    ExpectOpenSslsText(GetParam().Entries);
}

INSTANTIATE_TEST_SUITE_P(Names, SignerNameTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<NameCase>& param) { return param.param.Label; });

// Each attribute type OpenSSL knows under the arcs of the table, with a
// value of each kind: a type missing from the table, or named otherwise,
// prints differently.
TEST(SignerNameTypes, EveryTypeOpenSslNamesInTheTableArcs)
{
    const char* arcs[] = {"2.5.4.", "1.2.840.113549.1.9.", "0.9.2342.19200300.100.1.", "1.3.6.1.4.1.311.60.2.1.",
                          "1.3.6.1.5.5.7.9.", "1.2.643.3.131.1.", "1.2.643.100."};
    std::vector<std::string> checked;
    for (int nid = 1; nid < OBJ_new_nid(0); ++nid) {
        const ASN1_OBJECT* object = OBJ_nid2obj(nid);
        ERR_clear_error();
        char dotted[128];
        if (object == nullptr || OBJ_length(object) == 0 || OBJ_obj2txt(dotted, sizeof dotted, object, 1) <= 0)
            continue;
        const std::string oid = dotted;
        bool inArc = false;
        for (const char* arc : arcs) {
            const std::string prefix = arc;
            inArc = inArc || (oid.starts_with(prefix) && oid.find('.', prefix.size()) == std::string::npos);
        }
        if (!inArc) continue;
        SCOPED_TRACE(oid);
        ExpectOpenSslsText({{oid, V_ASN1_UTF8STRING, "v+"}, {"CN", V_ASN1_UTF8STRING, "w"}});
        checked.push_back(oid);
    }
    // The loop saw OpenSSL's types at all: the common ones are there.
    for (const char* common : {"2.5.4.3", "2.5.4.97", "1.2.840.113549.1.9.1", "0.9.2342.19200300.100.1.25"})
        EXPECT_NE(std::find(checked.begin(), checked.end(), common), checked.end()) << common;
}

}  // namespace
