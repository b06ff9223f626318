// Names as OpenSSL prints them (X509_NAME_print_ex, XN_FLAG_RFC2253 without
// XN_FLAG_DN_REV and ASN1_STRFLGS_ESC_MSB): a short name for each attribute
// type OpenSSL knows, its value converted to UTF-8 and escaped, or the
// value's DER in hex for a type OpenSSL does not know.
#include "builder/signing/signer_name.h"

#include <algorithm>
#include <string_view>

#include "builder/signing/der_reading.h"
#include "builder/names/name_conversion.h"
#include "support/text.h"

namespace {

struct ShortName {
    uint32_t Last;  // the last arc
    const char* Name;
};

struct Arc {
    std::string_view Prefix;
    std::span<const ShortName> Names;
};

// OpenSSL's short names of the attribute types in names, arc by arc (X.520,
// PKCS #9, the pilot's, the EV jurisdiction, PKIX personal data, and the
// Russian registration numbers); the tests compare them with OpenSSL's own.
constexpr ShortName X520[] = {
    {3, "CN"}, {4, "SN"}, {5, "serialNumber"}, {6, "C"}, {7, "L"}, {8, "ST"}, {9, "street"}, {10, "O"},
    {11, "OU"}, {12, "title"}, {13, "description"}, {14, "searchGuide"}, {15, "businessCategory"},
    {16, "postalAddress"}, {17, "postalCode"}, {18, "postOfficeBox"}, {19, "physicalDeliveryOfficeName"},
    {20, "telephoneNumber"}, {21, "telexNumber"}, {22, "teletexTerminalIdentifier"},
    {23, "facsimileTelephoneNumber"}, {24, "x121Address"}, {25, "internationaliSDNNumber"},
    {26, "registeredAddress"}, {27, "destinationIndicator"}, {28, "preferredDeliveryMethod"},
    {29, "presentationAddress"}, {30, "supportedApplicationContext"}, {31, "member"}, {32, "owner"},
    {33, "roleOccupant"}, {34, "seeAlso"}, {35, "userPassword"}, {36, "userCertificate"},
    {37, "cACertificate"}, {38, "authorityRevocationList"}, {39, "certificateRevocationList"},
    {40, "crossCertificatePair"}, {41, "name"}, {42, "GN"}, {43, "initials"}, {44, "generationQualifier"},
    {45, "x500UniqueIdentifier"}, {46, "dnQualifier"}, {47, "enhancedSearchGuide"},
    {48, "protocolInformation"}, {49, "distinguishedName"}, {50, "uniqueMember"}, {51, "houseIdentifier"},
    {52, "supportedAlgorithms"}, {53, "deltaRevocationList"}, {54, "dmdName"}, {65, "pseudonym"},
    {72, "role"}, {97, "organizationIdentifier"}, {98, "c3"}, {99, "n3"}, {100, "dnsName"}};
constexpr ShortName Pkcs9[] = {
    {1, "emailAddress"}, {2, "unstructuredName"}, {3, "contentType"}, {4, "messageDigest"},
    {5, "signingTime"}, {6, "countersignature"}, {7, "challengePassword"}, {8, "unstructuredAddress"},
    {9, "extendedCertificateAttributes"}, {14, "extReq"}, {15, "SMIME-CAPS"}, {16, "SMIME"},
    {20, "friendlyName"}, {21, "localKeyID"}};
constexpr ShortName Pilot[] = {
    {1, "UID"}, {2, "textEncodedORAddress"}, {3, "mail"}, {4, "info"}, {5, "favouriteDrink"},
    {6, "roomNumber"}, {7, "photo"}, {8, "userClass"}, {9, "host"}, {10, "manager"},
    {11, "documentIdentifier"}, {12, "documentTitle"}, {13, "documentVersion"}, {14, "documentAuthor"},
    {15, "documentLocation"}, {20, "homeTelephoneNumber"}, {21, "secretary"}, {22, "otherMailbox"},
    {23, "lastModifiedTime"}, {24, "lastModifiedBy"}, {25, "DC"}, {26, "aRecord"},
    {27, "pilotAttributeType27"}, {28, "mXRecord"}, {29, "nSRecord"}, {30, "sOARecord"},
    {31, "cNAMERecord"}, {37, "associatedDomain"}, {38, "associatedName"}, {39, "homePostalAddress"},
    {40, "personalTitle"}, {41, "mobileTelephoneNumber"}, {42, "pagerTelephoneNumber"},
    {43, "friendlyCountryName"}, {44, "uid"}, {45, "organizationalStatus"}, {46, "janetMailbox"},
    {47, "mailPreferenceOption"}, {48, "buildingName"}, {49, "dSAQuality"}, {50, "singleLevelQuality"},
    {51, "subtreeMinimumQuality"}, {52, "subtreeMaximumQuality"}, {53, "personalSignature"},
    {54, "dITRedirect"}, {55, "audio"}, {56, "documentPublisher"}};
constexpr ShortName Jurisdiction[] = {{1, "jurisdictionL"}, {2, "jurisdictionST"}, {3, "jurisdictionC"}};
constexpr ShortName PersonalData[] = {
    {1, "id-pda-dateOfBirth"}, {2, "id-pda-placeOfBirth"}, {3, "id-pda-gender"},
    {4, "id-pda-countryOfCitizenship"}, {5, "id-pda-countryOfResidence"}};
constexpr ShortName RussianTaxNumber[] = {{1, "INN"}};
constexpr ShortName RussianRegistration[] = {{1, "OGRN"}, {3, "SNILS"}, {5, "OGRNIP"}, {111, "subjectSignTool"},
                                             {112, "issuerSignTool"}, {113, "classSignTool"}};

constexpr Arc Arcs[] = {
    {"2.5.4", X520},
    {"1.2.840.113549.1.9", Pkcs9},
    {"0.9.2342.19200300.100.1", Pilot},
    {"1.3.6.1.4.1.311.60.2.1", Jurisdiction},
    {"1.3.6.1.5.5.7.9", PersonalData},
    {"1.2.643.3.131.1", RussianTaxNumber},
    {"1.2.643.100", RussianRegistration},
};

// Null for a type OpenSSL has no name for.
const char* ShortNameOf(std::string_view oid)
{
    const size_t dot = oid.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    const std::string_view prefix = oid.substr(0, dot);
    const std::string_view last = oid.substr(dot + 1);
    for (const Arc& arc : Arcs) {
        if (arc.Prefix != prefix) continue;
        for (const ShortName& name : arc.Names)
            if (last == std::to_string(name.Last)) return name.Name;
    }
    return nullptr;
}

// Which ASCII characters RFC 2253 escapes with a backslash (anywhere, or
// first or last in the value), and which become \XX: OpenSSL's table
// (crypto/asn1/charmap.h) for the escapes in use.
constexpr uint8_t Never = 0;
constexpr uint8_t Always = 1;
constexpr uint8_t WhenFirst = 2;
constexpr uint8_t WhenLast = 4;
constexpr uint8_t AsHex = 8;

uint8_t EscapeOf(unsigned char c)
{
    if (c < 0x20 || c == 0x7F) return AsHex;
    switch (c) {
    case '"':
    case '+':
    case ',':
    case ';':
    case '<':
    case '>':
    case '\\':
        return Always;
    case ' ':
        return WhenFirst | WhenLast;
    case '#':
        return WhenFirst;
    default:
        return Never;
    }
}

// One byte of a value's UTF-8; where is WhenFirst, WhenLast or Never by the
// character's place. Bytes above 0x7F are left as they are.
void AppendEscaped(std::string& out, unsigned char c, uint8_t where)
{
    const uint8_t escape = c > 0x7F ? Never : EscapeOf(c);
    if ((escape & (Always | where)) != 0) {
        out += '\\';
        out += static_cast<char>(c);
    } else if ((escape & AsHex) != 0) {
        out += '\\';
        AppendHex(out, &c, 1);
    } else {
        out += static_cast<char>(c);
    }
}

// One character in UTF-8, ASCII escaped; false for a surrogate or a number
// past Unicode, which has no UTF-8.
bool AppendCharacter(std::string& out, uint32_t c, uint8_t where)
{
    if (c < 0x80) {
        AppendEscaped(out, static_cast<unsigned char>(c), where);
        return true;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    AppendUtf8(out, c);
    return true;
}

// Bytes per character of the string types OpenSSL prints as text; 0 for a
// type it dumps in hex. UTF8String's bytes go out as they are.
int CharacterWidth(uint8_t tag)
{
    switch (tag) {
    case 0x0C:  // UTF8String
    case 0x12:  // NumericString
    case 0x13:  // PrintableString
    case 0x14:  // T61String
    case 0x16:  // IA5String
    case 0x17:  // UTCTime
    case 0x18:  // GeneralizedTime
    case 0x1A:  // VisibleString
        return 1;
    case 0x1E:  // BMPString
        return 2;
    case 0x1C:  // UniversalString
        return 4;
    default:
        return 0;
    }
}

void AppendDump(std::string& out, std::span<const uint8_t> whole)
{
    out += '#';
    AppendHex(out, whole.data(), whole.size());
}

// False where OpenSSL stops printing: a length that does not fit the
// character width, or a character without UTF-8. (OpenSSL also refuses a
// certificate with such a name, so a signature that shows one does not read
// on the OpenSSL side either.)
bool AppendValue(std::string& out, const DerElement& value)
{
    const int width = CharacterWidth(value.Tag);
    if (width == 0) {
        AppendDump(out, value.Whole);
        return true;
    }
    const std::span<const uint8_t> bytes = value.Content;
    if (bytes.size() % static_cast<size_t>(width) != 0) return false;
    const size_t count = bytes.size() / static_cast<size_t>(width);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = 0;
        for (int b = 0; b < width; ++b) c = (c << 8) | bytes[i * static_cast<size_t>(width) + static_cast<size_t>(b)];
        // The last character's place wins over the first's, as in OpenSSL.
        const uint8_t where = i + 1 == count ? WhenLast : i == 0 ? WhenFirst : Never;
        if (value.Tag == 0x0C) AppendEscaped(out, static_cast<unsigned char>(c), where);
        else if (!AppendCharacter(out, c, where)) return false;
    }
    return true;
}

}  // namespace

std::string NameText(std::span<const uint8_t> name)
{
    std::string out;
    DerElement sequence;
    if (!NextDerElement(name, sequence) || sequence.Tag != DerTag::Sequence) return out;
    std::span<const uint8_t> rdns = sequence.Content;
    bool any = false;
    while (!rdns.empty()) {
        DerElement rdn;
        if (!NextDerElement(rdns, rdn) || rdn.Tag != DerTag::Set) return out;
        std::span<const uint8_t> values = rdn.Content;
        bool firstInRdn = true;
        while (!values.empty()) {
            DerElement pair, type, value;
            if (!NextDerElement(values, pair) || pair.Tag != DerTag::Sequence) return out;
            std::span<const uint8_t> fields = pair.Content;
            if (!NextDerElement(fields, type) || type.Tag != DerTag::ObjectIdentifier ||
                !NextDerElement(fields, value))
                return out;
            if (any) out += firstInRdn ? ',' : '+';
            any = true;
            firstInRdn = false;
            const std::string oid = ObjectIdentifierText(type.Content);
            if (const char* shortName = ShortNameOf(oid)) {
                out += shortName;
                out += '=';
                if (!AppendValue(out, value)) return out;
            } else {
                // OpenSSL writes the number into 80 bytes, and dumps the value.
                out += oid.substr(0, 79);
                out += '=';
                AppendDump(out, value.Whole);
            }
        }
    }
    return out;
}
