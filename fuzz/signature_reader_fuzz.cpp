// Fuzz target: the bytes as a signed package file, whose signature is read
// as `qrvbuild inspect` reads it: the certificate table found by the
// loader's rule (LocatePackage), its WIN_CERTIFICATE, the PKCS#7 (OpenSSL,
// as on Linux), the signed image digest (the DER walk) and the digest
// computed again over the file. Every SEQUENCE in the table is also written
// as a certificate name, as the Windows side writes the signer's subject.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "builder/commands/der_reading.h"
#include "builder/commands/signature_info.h"
#include "builder/commands/signer_name.h"
#include "package/package_extent.h"
#include "package/signature_format.h"
#include "support/file_ops.h"
#include "support/utf8_files.h"
#include "fuzz_check.h"

namespace {

std::string TempFolder;
std::string PackagePath;

// Deeper DER than a certificate holds is not walked: the walk recurses.
constexpr int MaxDepth = 32;
constexpr uint8_t Constructed = 0x20;

void RemovePackageFile()
{
    (void)unlink(PackagePath.c_str());
}

bool WriteWhole(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// True when a descriptor is open on the package file: one that the reader
// failed to close. (The fuzzer and the sanitizers hold descriptors of their own.)
bool FileLeftOpen()
{
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) return false;
    bool open = false;
    while (const dirent* entry = readdir(descriptors)) {
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::string_view(target) == PackagePath) {
            std::fprintf(stderr, "descriptor %s is open: %s\n", entry->d_name, target);
            open = true;
        }
    }
    closedir(descriptors);
    return open;
}

void WriteNames(std::span<const uint8_t> bytes, int depth)
{
    DerElement element;
    while (depth < MaxDepth && NextDerElement(bytes, element)) {
        if (element.Tag == DerTag::Sequence) (void)NameText(element.Whole);
        if ((element.Tag & Constructed) != 0) WriteNames(element.Content, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("TMPDIR");
    TempFolder = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // Descriptors name their files by absolute paths without links.
    if (char* real = realpath(TempFolder.c_str(), nullptr)) {
        TempFolder = real;
        std::free(real);
    }
    PackagePath = TempFolder + "/qrv-fuzz-signed-" + std::to_string(getpid()) + ".exe";
    std::atexit(RemovePackageFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX) return 0;
    if (!WriteWhole(PackagePath, data, size)) {
        std::fprintf(stderr, "cannot write %s\n", PackagePath.c_str());
        std::abort();
    }
    PackageExtent extent;
    {
        ScopedFile file(OpenReadOnlyUtf8(PackagePath));
        QRV_FUZZ_CHECK(static_cast<bool>(file), "the package file opens");
        // inspect stops at a table that does not fit, before the reader.
        if (LocatePackage(file.Get(), static_cast<int32_t>(size), extent) != ResultCode::Ok) return 0;
    }
    const SignatureInfo info = ReadSignatureInfo(PackagePath, extent);
    QRV_FUZZ_CHECK(info.Signed == (extent.CertificateOffset != 0), "a file is signed when it has a table");
    if (!info.Signed)
        QRV_FUZZ_CHECK(info.Problem.empty() && info.Signer.empty(), "an unsigned file has no signature's findings");
    QRV_FUZZ_CHECK(!info.CoversPackage || info.DigestMatches, "a signature covers the package only by its digest");
    QRV_FUZZ_CHECK(!info.DigestMatches || !info.Digest.empty(), "a matching digest is named");
    if (!info.Problem.empty())
        QRV_FUZZ_CHECK(info.Digest.empty() && !info.DigestMatches, "a signature with a problem claims no digest");
    QRV_FUZZ_CHECK(!FileLeftOpen(), "reading the signature leaves no file open");

    if (info.Signed) {
        const std::span<const uint8_t> table(data + extent.CertificateOffset, static_cast<size_t>(extent.CertificateSize));
        WriteNames(table.subspan(Signature::CertificateHeaderSize), 0);
    }
    return 0;
}
