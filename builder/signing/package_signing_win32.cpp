// Signing on Windows is Microsoft's signtool's, as for any program: qrvbuild
// stops and gives the command for the package. A password is never put in
// it: signtool takes one only on its command line (/p), which process lists
// and logs show, so a key with a password goes through the certificate store
// instead.
#include "builder/signing/package_signing.h"

namespace {

// An argument as the Windows command line reads it back: in quotes when it
// has spaces or characters the command interpreter takes for its own, with
// backslashes doubled before a quote.
std::string Quoted(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"&|<>^()") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// Where signtool is to find the key, and what to do first to let it.
std::string KeySteps(const SignOptions& options, bool password, std::string& keyOption)
{
    if (!options.Pkcs12.empty() && !password) {
        keyOption = "/f " + Quoted(options.Pkcs12);
        return "";
    }
    keyOption = "/a";
    if (!options.Pkcs12.empty())
        return "signtool takes a key's password only on its command line (/p), which process lists and logs show: "
               "import the key into your certificate store once (certutil -user -importPFX " +
               Quoted(options.Pkcs12) + " asks for the password). ";
    return "signtool reads no PEM keys: join the certificate and the key into a PKCS#12 file (openssl pkcs12 "
           "-export -in " + Quoted(options.Certificate) + " -inkey " + Quoted(options.Key) +
           " -out vendor.pfx) and import that into your certificate store (certutil -user -importPFX vendor.pfx); "
           "both ask for the passwords. ";
}

std::string SigntoolAdvice(const SignOptions& options, const std::string& path)
{
    const bool password = !options.PasswordFile.empty() || !options.PasswordEnv.empty();
    std::string keyOption;
    const std::string steps = KeySteps(options, password, keyOption);
    std::string command = "signtool sign /fd sha256 " + keyOption;
    if (!options.TimestampUrl.empty()) command += " /tr " + Quoted(options.TimestampUrl) + " /td sha256";
    if (!options.Name.empty()) command += " /d " + Quoted(options.Name);
    if (!options.Url.empty()) command += " /du " + Quoted(options.Url);
    command += " " + Quoted(path);

    std::string advice = "on Windows, packages are signed with Microsoft's signtool (Windows SDK), not by qrvbuild. " +
                         steps + "Once the package is made (without qrvbuild's signing options), run:\n  " +
                         command + "\n";
    if (keyOption == "/a")
        advice += "/a takes the best signing certificate in the store; /n \"Subject\" picks one by name. ";
    return advice + "Then qrvbuild inspect " + Quoted(path) + " shows the signer.";
}

}  // namespace

bool CheckSigningPossible(const SignOptions& options, const std::string& path, std::string& error)
{
    error = SigntoolAdvice(options, path);
    return false;
}

bool SignPackage(const std::string& path, const SignOptions& options, std::string& error)
{
    return CheckSignOptions(options, error) && CheckSigningPossible(options, path, error);
}
