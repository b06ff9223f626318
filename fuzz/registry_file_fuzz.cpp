// Fuzz target: the builder's .reg reader (UTF-16, UTF-8 or Big5 text) and
// the registry block body made from what it accepts; and the command-line
// form "ROOT\Key:Value", tried on the input's first line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/inputs/registry_file.h"
#include "fuzz_check.h"

namespace {

// Compared with std::string::size, so it counts bytes: 255 passes, 256 fails, and a two-byte Big5
// character uses up two.
constexpr size_t MaxShortString = 255;

bool IsRootKey(uint32_t root)
{
    return root == ClassesRoot || root == CurrentUser || root == LocalMachine || root == Users;
}

// Both outcomes are tested: a refusal must leave a reason, and only an accepted name has its root
// and lengths checked.
void CheckValueName(std::string_view text)
{
    RegistryValueName value;
    std::string error;
    if (!ParseRegistryValue(text, value, error)) {
        QRV_FUZZ_CHECK(!error.empty(), "a refused value name comes with a reason");
        return;
    }
    QRV_FUZZ_CHECK(IsRootKey(value.Root), "a value lies under a predefined root key");
    QRV_FUZZ_CHECK(value.SubKey.size() <= MaxShortString && value.ValueName.size() <= MaxShortString,
                   "sub-key and value name fit a short string");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Without a newline, find returns npos and substr keeps the whole input; from "A\r\nB" the
    // carriage return stays, giving "A\r".
    CheckValueName(text.substr(0, text.find('\n')));

    // The full input is parsed again, first line included, whatever the value-name check made of
    // it.
    std::vector<RegistryKey> keys;
    std::string error;
    if (!ParseRegistryFile(text, keys, error)) {
        QRV_FUZZ_CHECK(!error.empty(), "a refused .reg file comes with a reason");
        return 0;
    }
    for (const RegistryKey& key : keys) {
        QRV_FUZZ_CHECK(IsRootKey(key.Root), "every key lies under a predefined root key");
        QRV_FUZZ_CHECK(key.SubKey.size() <= MaxShortString, "a sub-key fits a short string");
        for (const RegistryValue& value : key.Values) {
            QRV_FUZZ_CHECK(value.Name.size() <= MaxShortString, "a value name fits a short string");
            QRV_FUZZ_CHECK(value.Data.size() <= MaxRegistryData, "value data fit the applier's buffer");
        }
    }
    (void)KeysThatMustExist(keys);
    // A fixed value name, so only the parsed keys vary here, possibly none; the result is
    // discarded, leaving crashes and sanitizer reports as the findings.
    const RegistryValueName check{LocalMachine, "Software\\Sample", "Path"};
    (void)RegistryBlockBody(check, keys);
    return 0;
}
