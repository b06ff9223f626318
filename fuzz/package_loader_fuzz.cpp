// Fuzz target: the bytes as a program file carrying a package. They are
// loaded with the applier's loader (trailer, header, stored or deflated
// payload, text blocks) and every entry record of the folder section is
// read with its entry reader, natively, as `qrvbuild inspect` reads them.
#include <cstdint>
#include <string>

#include "builder/reading/package_reading.h"
#include "package/entry_names.h"
#include "fuzz_check.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The package's file lies where CreateTempFile makes the payload files.
    fuzz_input::SetUp("package");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input::Write(data, size);
    PackageContents contents;
    std::string error;
    const bool opened = OpenPackage(fuzz_input::InputPath, contents, error);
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

    // Any file in the folder of the package and the payload files.
    QRV_FUZZ_CHECK(!fuzz_input::FileLeftOpen(fuzz_input::TempFolder + "/"), "loading and reading leave no file open");
    return 0;
}
