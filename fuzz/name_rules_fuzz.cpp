// Fuzz target: the rules for entry names (safe relative names, the keys
// under which Windows compares names, the engine's reserved names) and the
// builder's conversion of UTF-8 names into package names. The input is two
// names split at the first zero byte: an entry name and a backup folder name.
#include <cstdint>
#include <string>
#include <string_view>

#include "builder/names/name_conversion.h"
#include "fuzz_check.h"
#include "package/entry_names.h"
#include "support/code_page_950.h"

namespace {

constexpr size_t MaxShortString = 255;

// The applier side: the rules agree with the keys they are built on. Only
// for valid Big5, the only names a package can carry from the builder.
void CheckEntryRules(const std::string& name, const std::string& backup)
{
    const std::string key = NameKey(name);
    QRV_FUZZ_CHECK(NameKey(key) == key, "a name key is its own key");
    (void)IsScratchFolderName(name);
    const bool reserved = IsReservedEntryName(name, backup);
    const bool reservedBackup = IsReservedBackupFolderName(backup);

    std::string utf8;
    std::u16string units;
    const bool held = Utf16FromBig5(name, units, Escapes::Refused);
    if (!Big5ToUtf8(name, utf8)) {
        QRV_FUZZ_CHECK(!held, "the applier's table reads no more than the builder's");
        return;
    }
    QRV_FUZZ_CHECK(IsValidUtf8(utf8), "Big5 becomes valid UTF-8");
    QRV_FUZZ_CHECK(held, "the applier's table reads what the builder's reads");
    if (!IsSafeRelativeName(name)) return;
    // Windows opens the file under its key: that name must be safe too, and
    // reserved exactly when the name is.
    QRV_FUZZ_CHECK(IsSafeRelativeName(key), "the key of a safe name is safe");
    QRV_FUZZ_CHECK(IsReservedEntryName(key, backup) == reserved, "a name and its key are reserved alike");
    QRV_FUZZ_CHECK(IsReservedEntryName(name, NameKey(backup)) == reserved,
                   "a backup folder name and its key reserve alike");
    QRV_FUZZ_CHECK(IsReservedBackupFolderName(NameKey(backup)) == reservedBackup,
                   "a backup folder name and its key are reserved alike");
}

// The builder side: what it accepts the applier accepts.
void CheckConversion(const std::string& utf8, std::string& packageName)
{
    packageName.clear();
    std::string big5;
    std::string error;
    if (Utf8ToBig5(utf8, big5)) {
        QRV_FUZZ_CHECK(IsValidUtf8(utf8), "only valid UTF-8 converts");
        std::string back;
        QRV_FUZZ_CHECK(Big5ToUtf8(big5, back), "converted Big5 converts back");
    }
    if (IsValidUtf8(utf8)) {
        const std::string folded = FoldCase(utf8);
        QRV_FUZZ_CHECK(IsValidUtf8(folded), "folding keeps UTF-8 valid");
        QRV_FUZZ_CHECK(FoldCase(folded) == folded, "a folded name is its own fold");
    }
    if (ShortTextOf(utf8, big5, error)) QRV_FUZZ_CHECK(big5.size() <= MaxShortString, "a short text fits");
    if (PackageNameOf(utf8, big5, error)) {
        QRV_FUZZ_CHECK(big5.size() <= MaxShortString, "a package name fits a short string");
        QRV_FUZZ_CHECK(IsSafeRelativeName(big5), "the applier takes every package name the builder makes");
        // The applier makes the file under the name's UTF-16 and, listing
        // it, reads back the package's bytes.
        std::u16string units;
        QRV_FUZZ_CHECK(Utf16FromBig5(big5, units, Escapes::Refused), "every package name converts to UTF-16");
        QRV_FUZZ_CHECK(Big5FromUtf16(units) == big5, "a package name's UTF-16 converts back to it");
        packageName = big5;
    } else {
        QRV_FUZZ_CHECK(!error.empty(), "a refused name comes with a reason");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string first(input.substr(0, split));
    const std::string second(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

    CheckEntryRules(first, second);
    CheckEntryRules(second, first);

    // Two names the builder keeps apart must not be one file to the applier.
    std::string name1;
    std::string name2;
    CheckConversion(first, name1);
    CheckConversion(second, name2);
    if (!name1.empty() && !name2.empty() && NameKey(name1) == NameKey(name2))
        QRV_FUZZ_CHECK(FoldCase(first) == FoldCase(second), "names the applier takes for one file fold alike");
    return 0;
}
