// Signing options, checked alike on every system before any long work.
#include "builder/signing/package_signing.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "builder/system/host_files.h"

// Decides from the option strings alone whether signing was asked for, and checks them in a fixed
// order, stopping at the first problem with its message in error. An empty string counts as not
// given throughout. No password is read here; SignPackage repeats the check before it reads one.
bool SignOptions::Requested() const
{
    return !Pkcs12.empty() || !Certificate.empty() || !Key.empty() || !PasswordFile.empty() || !PasswordEnv.empty() ||
           !TimestampUrl.empty() || !Name.empty() || !Url.empty();
}

bool CheckSignOptions(const SignOptions& options, std::string& error)
{
    const bool pem = !options.Certificate.empty() || !options.Key.empty();
    // Equal sides mean neither key source or both: with --pkcs12 and --key, false == false is
    // refused. Past this, exactly one source is in use.
    if (options.Pkcs12.empty() == !pem) {
        error = "signing needs either --pkcs12 FILE or --cert FILE with --key FILE";
        return false;
    }
    if (pem && (options.Certificate.empty() || options.Key.empty())) {
        error = options.Certificate.empty() ? "--key needs --cert FILE" : "--cert needs --key FILE";
        return false;
    }
    if (!options.PasswordFile.empty() && !options.PasswordEnv.empty()) {
        error = "give the password once: --password-file or --password-env";
        return false;
    }
    for (const std::string* file :
         {&options.Pkcs12, &options.Certificate, &options.Key, &options.PasswordFile}) {
        // Options not given are empty and skipped.
        if (!file->empty() && !OpensForReading(*file)) {
            error = *file + ": cannot be read: " + std::strerror(errno);
            return false;
        }
    }
    // Only an unset variable fails; one set to an empty value passes.
    if (!options.PasswordEnv.empty() && std::getenv(options.PasswordEnv.c_str()) == nullptr) {
        error = "--password-env " + options.PasswordEnv + ": no such environment variable is set";
        return false;
    }
    return true;
}
