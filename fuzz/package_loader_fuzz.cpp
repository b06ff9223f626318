// Fuzz target: the bytes as a program file carrying a package. They are
// loaded with the applier's loader (trailer, header, stored or deflated
// payload, text blocks) and every entry record of the folder section is
// read with its entry reader, natively, as `qrvbuild inspect` reads them.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "builder/package_reading.h"
#include "package/entry_names.h"
#include "fuzz_check.h"

namespace {

std::string TempFolder;
std::string PackagePath;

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

// True when a descriptor is open on a file in the folder of the package
// and the payload files: one that loading or reading failed to close.
// (The fuzzer and the sanitizers hold descriptors of their own.)
bool FileLeftOpen()
{
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) return false;
    bool open = false;
    while (const dirent* entry = readdir(descriptors)) {
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::string_view(target).starts_with(TempFolder + "/")) {
            std::fprintf(stderr, "descriptor %s is open: %s\n", entry->d_name, target);
            open = true;
        }
    }
    closedir(descriptors);
    return open;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Where CreateTempFile makes the payload files.
    const char* folder = std::getenv("TMPDIR");
    TempFolder = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // Descriptors name their files by absolute paths without links.
    if (char* real = realpath(TempFolder.c_str(), nullptr)) {
        TempFolder = real;
        std::free(real);
    }
    PackagePath = TempFolder + "/qrv-fuzz-package-" + std::to_string(getpid()) + ".exe";
    std::atexit(RemovePackageFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteWhole(PackagePath, data, size)) {
        std::fprintf(stderr, "cannot write %s\n", PackagePath.c_str());
        std::abort();
    }
    PackageContents contents;
    std::string error;
    const bool opened = OpenPackage(PackagePath, contents, error);
    QRV_FUZZ_CHECK(opened || !error.empty(), "a package that does not read comes with a reason");
    if (opened) {
        QRV_FUZZ_CHECK(contents.Description.size() == contents.Header.TextLength2(),
                       "the description is text block 2, whole");
        QRV_FUZZ_CHECK(contents.FileSize == static_cast<int64_t>(size), "the package is the whole file");
        for (const PackageEntry& entry : contents.Entries) {
            if (entry.Kind != static_cast<uint8_t>(EntryKind::RegistryBlock))
                QRV_FUZZ_CHECK(IsSafeRelativeName(entry.Fields.Name), "every file entry read has a safe name");
            QRV_FUZZ_CHECK(entry.Fields.VariantCount <= MaxVariants, "no entry has more variants than it can hold");
        }
    }
    ClosePackage(contents);
    QRV_FUZZ_CHECK(!contents.Package.Payload, "the payload file is closed");

    QRV_FUZZ_CHECK(!FileLeftOpen(), "loading and reading leave no file open");
    return 0;
}
