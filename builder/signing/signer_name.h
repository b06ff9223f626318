// A certificate's name (the signer's subject) as inspect shows it: written
// as OpenSSL's X509_NAME_print_ex writes it with the flags the OpenSSL side
// uses (RFC 2253 escapes, the names in the certificate's order, UTF-8 left
// unescaped), so that a side without OpenSSL shows the same text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// name: the DER of an X.501 Name (a SEQUENCE of RDN SETs). A value that
// OpenSSL cannot print ends the text where OpenSSL's ends.
std::string NameText(std::span<const uint8_t> name);
