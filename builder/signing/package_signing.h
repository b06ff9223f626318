// Signing a package with an Authenticode signature (`qrvbuild sign`, and
// make's signing options). On Linux osslsigncode signs a copy, which
// replaces the package only once it still reads and the signature verifies;
// on Windows signing is signtool's, and qrvbuild says how to run it.
#pragma once

#include <string>

struct SignOptions {
    std::string Pkcs12;        // a PKCS#12 file with the key and its certificates
    std::string Certificate;   // or a PEM certificate (with its chain) ...
    std::string Key;           // ... and its PEM private key
    std::string PasswordFile;  // the password: the first line of this file
    std::string PasswordEnv;   // or the value of this environment variable
    std::string TimestampUrl;  // an RFC 3161 timestamp server; empty: none
    std::string Name;          // the program's name, shown by Windows
    std::string Url;           // the program's web page, shown by Windows

    // Whether any signing option was given.
    bool Requested() const;
};

// Checks what can be checked before long work: one key source, readable
// files, a password source that exists. False with error set.
[[nodiscard]] bool CheckSignOptions(const SignOptions& options, std::string& error);

// Whether this system's qrvbuild signs: the Linux one does; the Windows one
// does not, and error then holds the signtool command for the package at
// path, built from the options (never with the password).
[[nodiscard]] bool CheckSigningPossible(const SignOptions& options, const std::string& path, std::string& error);

// Signs the package at path in place, replacing any signature it has.
// Refuses a file that is not a package. On failure path is left as it was.
// On Windows it only checks the options and fails as CheckSigningPossible.
[[nodiscard]] bool SignPackage(const std::string& path, const SignOptions& options, std::string& error);
