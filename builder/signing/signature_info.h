// What a package's Authenticode signature says, for inspect: the signer, the
// digest, whether the signed digest is the file's own, and a timestamp.
#pragma once

#include <string>

#include "package/package_extent.h"

struct SignatureInfo {
    bool Signed = false;
    std::string Signer;          // the signing certificate's subject
    std::string Digest;          // "sha256", as the signature names it
    bool CoversPackage = false;  // the table follows the package and the digest matches
    bool DigestMatches = false;  // the signed digest is the file's digest
    bool Timestamped = false;    // RFC 3161 or Authenticode countersignature
    std::string Problem;         // set when the table does not read as a signature
};

// Reads the signature at extent's certificate table of the file at path.
// An unsigned extent gives Signed = false.
SignatureInfo ReadSignatureInfo(const std::string& path, const PackageExtent& extent);
