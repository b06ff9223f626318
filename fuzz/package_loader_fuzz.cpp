// Fuzz target: the bytes as a program file carrying a package. They are
// loaded with the applier's loader (trailer, header, stored or deflated
// payload, text blocks, extension area) and every entry record of the folder section is
// read with its entry reader, natively, as `qrvbuild inspect` reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "builder/reading/package_reading.h"
#include "package/entry_names.h"
#include "package/package_extension.h"
#include "fuzz_check.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The package's file lies where CreateTempFile makes the payload files.
    fuzz_input::SetUp("package");
    return 0;
}

namespace {

// What the loader accepts of an extension area follows its rules, and
// writing it again reads back the same.
void CheckExtension(const PackageExtension& loaded)
{
    QRV_FUZZ_CHECK(loaded.PublisherLink.empty() || IsPlainWebAddress(loaded.PublisherLink),
                   "a link the loader accepts is plain");
    QRV_FUZZ_CHECK(IsBig5Line(loaded.Publisher) && IsBig5Line(loaded.Title), "the footer's and title's texts are lines");
    if (loaded.Empty()) return;
    PackageExtension written = loaded;
    for (char& c : written.Description)
        if (c == '\x01') c = '\0';
    std::vector<uint8_t> area;
    AppendExtensionArea(written, area);
    PackageExtension again;
    QRV_FUZZ_CHECK(ParseExtensionArea(area, again), "an accepted extension written again reads");
    QRV_FUZZ_CHECK(again.Publisher == written.Publisher && again.PublisherLink == written.PublisherLink &&
                       again.Title == written.Title && again.Description == written.Description,
                   "an accepted extension written again reads the same");
}

}  // namespace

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
        CheckExtension(contents.Extension);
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
