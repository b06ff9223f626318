// Signing on Linux: through osslsigncode, run as a program. The password
// reaches it through a pipe (-readpass /dev/fd/3), never through its command
// line, where every user of the machine could read it.
#include "builder/signing/package_signing.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "builder/signing/openssl_owners.h"
#include "builder/writing/output_file.h"
#include "builder/reading/package_reading.h"
#include "builder/signing/signature_info.h"

namespace {

constexpr char Signer[] = "osslsigncode";
constexpr int PasswordDescriptor = 3;
constexpr char SystemCertificates[] = "/etc/ssl/certs/ca-certificates.crt";

// Wipes the password when it goes.
class Secret {
public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret()
    {
        if (!text_.empty()) OPENSSL_cleanse(text_.data(), text_.size());
    }
    std::string& Text() { return text_; }

private:
    std::string text_;
};

bool ReadPassword(const SignOptions& options, Secret& password, std::string& error)
{
    if (!options.PasswordEnv.empty()) {
        const char* value = std::getenv(options.PasswordEnv.c_str());
        if (value == nullptr) {
            error = "--password-env " + options.PasswordEnv + ": no such environment variable is set";
            return false;
        }
        password.Text() = value;
        return true;
    }
    if (!options.PasswordFile.empty()) {
        std::ifstream file(options.PasswordFile, std::ios::binary);
        if (!file) {
            error = options.PasswordFile + ": cannot be read: " + std::strerror(errno);
            return false;
        }
        std::getline(file, password.Text());
        if (!password.Text().empty() && password.Text().back() == '\r') password.Text().pop_back();
    }
    return true;  // none given: the key has none
}

struct ProgramRun {
    bool Started = false;
    int ExitCode = -1;
    std::string Output;  // standard output and error together
};

// Runs argv[0] from PATH with standard input empty, the password readable at
// descriptor 3 when one is given, and its output collected.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string* password)
{
    ProgramRun run;
    int output[2];
    int secret[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0) return run;
    if (password != nullptr) {
        // A pipe holds far more than any password: it is written whole here.
        if (pipe2(secret, O_CLOEXEC) != 0 ||
            write(secret[1], password->data(), password->size()) != static_cast<ssize_t>(password->size())) {
            for (int fd : {output[0], output[1], secret[0], secret[1]})
                if (fd >= 0) close(fd);
            return run;
        }
        close(secret[1]);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int empty = open("/dev/null", O_RDONLY);
        dup2(empty, 0);
        dup2(output[1], 1);
        dup2(output[1], 2);
        if (secret[0] >= 0) {
            if (secret[0] == PasswordDescriptor) fcntl(PasswordDescriptor, F_SETFD, 0);
            else dup2(secret[0], PasswordDescriptor);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    if (secret[0] >= 0) close(secret[0]);
    if (child < 0) {
        close(output[0]);
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n > 0) run.Output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(output[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.Started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The last lines of a program's output, for an error message.
std::string Tail(const std::string& output)
{
    std::istringstream lines(output);
    std::vector<std::string> kept;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) kept.push_back(line);
    std::string tail;
    const size_t from = kept.size() > 4 ? kept.size() - 4 : 0;
    for (size_t i = from; i < kept.size(); ++i) tail += "\n  " + kept[i];
    return tail;
}

std::string Failed(const ProgramRun& run, const std::string& what)
{
    if (!run.Started) return std::string(Signer) + " is not installed (Debian package " + Signer + ")";
    return what + " (" + Signer + " exit code " + std::to_string(run.ExitCode) + "):" + Tail(run.Output);
}

// The certificates the signer was given, in PEM: its chain as the vendor
// holds it.
bool GivenCertificates(const SignOptions& options, const std::string& password, std::string& pem, std::string& error)
{
    if (options.Pkcs12.empty()) {
        std::ifstream file(options.Certificate, std::ios::binary);
        pem.assign(std::istreambuf_iterator<char>(file), {});
        return true;
    }
    OpenSsl::Bio in(BIO_new_file(options.Pkcs12.c_str(), "rb"));
    OpenSsl::Pkcs12 p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
    EVP_PKEY* key = nullptr;
    X509* leaf = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (!p12 || PKCS12_parse(p12.get(), password.c_str(), &key, &leaf, &chain) != 1) {
        error = options.Pkcs12 + ": does not open as a PKCS#12 file with this password";
        return false;
    }
    EVP_PKEY_free(key);
    OpenSsl::Certificate owned(leaf);
    OpenSsl::Bio out(BIO_new(BIO_s_mem()));
    if (leaf != nullptr) PEM_write_bio_X509(out.get(), leaf);
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) PEM_write_bio_X509(out.get(), sk_X509_value(chain, i));
    sk_X509_pop_free(chain, X509_free);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    pem.assign(data, static_cast<size_t>(length > 0 ? length : 0));
    return true;
}

// A file of trusted certificates for the check: the system's and the given
// chain, so that a certificate of the vendor's own authority verifies too.
bool WriteTrustBundle(const std::string& path, const std::string& given, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::ifstream system(SystemCertificates, std::ios::binary);
    if (system) out << system.rdbuf();
    out << "\n" << given;
    out.close();
    if (!out) error = path + ": cannot be written";
    return static_cast<bool>(out);
}

std::vector<std::string> SignArguments(const SignOptions& options, bool password, const std::string& in,
                                       const std::string& out)
{
    std::vector<std::string> args{Signer, "sign", "-h", "sha256"};
    if (!options.Pkcs12.empty()) args.insert(args.end(), {"-pkcs12", options.Pkcs12});
    else args.insert(args.end(), {"-certs", options.Certificate, "-key", options.Key});
    if (password) args.insert(args.end(), {"-readpass", "/dev/fd/" + std::to_string(PasswordDescriptor)});
    if (!options.Name.empty()) args.insert(args.end(), {"-n", options.Name});
    if (!options.Url.empty()) args.insert(args.end(), {"-i", options.Url});
    if (!options.TimestampUrl.empty()) args.insert(args.end(), {"-ts", options.TimestampUrl});
    args.insert(args.end(), {"-in", in, "-out", out});
    return args;
}

// The signed copy must hold the same package, with a signature that covers
// it, and one that osslsigncode verifies with the given chain.
bool CheckSigned(const std::string& signedPath, const PackageExtent& before, const SignOptions& options,
                 const std::string& trust, std::string& error)
{
    PackageContents contents;
    std::string why;
    const bool read = OpenPackage(signedPath, contents, why);
    ClosePackage(contents);
    if (!read || contents.Extent.CertificateOffset == 0 || contents.Extent.End != before.End) {
        error = "the signed file no longer reads as the same package" + (why.empty() ? "" : ": " + why);
        return false;
    }
    const SignatureInfo signature = ReadSignatureInfo(signedPath, contents.Extent);
    if (!signature.CoversPackage) {
        error = "the signature does not cover the package" +
                (signature.Problem.empty() ? std::string() : ": " + signature.Problem);
        return false;
    }
    if (!options.TimestampUrl.empty() && !signature.Timestamped) {
        error = "the signature has no timestamp from " + options.TimestampUrl;
        return false;
    }
    // The timestamp's own chain is the server's, not one we were given.
    const ProgramRun run = RunProgram(
        {Signer, "verify", "-CAfile", trust, "-ignore-timestamp", "-in", signedPath}, nullptr);
    if (run.ExitCode != 0) {
        error = Failed(run, "the signature does not verify with the certificates given");
        return false;
    }
    return true;
}

}  // namespace

bool SignPackage(const std::string& path, const SignOptions& options, std::string& error)
{
    if (!CheckSignOptions(options, error)) return false;
    PackageContents contents;
    std::string why;
    const bool isPackage = OpenPackage(path, contents, why);
    ClosePackage(contents);
    if (!isPackage) {
        error = why + "; only packages made by qrvbuild are signed here";
        return false;
    }
    Secret password;
    std::string given;
    if (!ReadPassword(options, password, error) || !GivenCertificates(options, password.Text(), given, error))
        return false;

    std::unique_ptr<PendingFile> signedCopy;
    std::unique_ptr<PendingFile> trust;
    if (!ClaimOutput(path + ".signed", signedCopy, error) || !ClaimOutput(path + ".trust", trust, error) ||
        !WriteTrustBundle(trust->Path(), given, error))
        return false;

    // The name is claimed; osslsigncode writes only a file that is not there.
    unlink(signedCopy->Path().c_str());
    // Without a password option the key is taken to have none (osslsigncode
    // asks on the terminal when it has one).
    const bool hasPassword = !options.PasswordFile.empty() || !options.PasswordEnv.empty();
    const ProgramRun run = RunProgram(SignArguments(options, hasPassword, path, signedCopy->Path()),
                                      hasPassword ? &password.Text() : nullptr);
    if (run.ExitCode != 0) {
        error = path + ": " + Failed(run, "signing failed");
        return false;
    }
    if (!CheckSigned(signedCopy->Path(), contents.Extent, options, trust->Path(), error)) {
        error = path + ": " + error + "; the package was left as it was";
        return false;
    }
    return KeepAs(*signedCopy, path, error);
}

bool CheckSigningPossible(const SignOptions&, const std::string&, std::string&)
{
    return true;
}
