// Parsing of --target.
#include "builder/folder_target.h"

#include "builder/registry_names.h"

// Turns the --target text into a folder record. The three fixed words must match exactly, case
// included, and set only the kind; registry text goes on to ParseRegistryValue, whose root, key
// and value name are copied over. The record is cleared first, so a failure leaves it at its
// defaults with the reason in error.
bool ParseTarget(std::string_view text, FolderRecordFields& record, std::string& error)
{
    record = FolderRecordFields{};
    if (text == "user") {
        record.Kind = static_cast<uint8_t>(FolderKind::UserFolder);
        return true;
    }
    if (text == "windows") {
        record.Kind = static_cast<uint8_t>(FolderKind::WindowsFolder);
        return true;
    }
    if (text == "system") {
        record.Kind = static_cast<uint8_t>(FolderKind::SystemFolder);
        return true;
    }
    constexpr std::string_view Prefix = "registry:";
    // substr stops at the end of short text, so "reg" simply compares unequal.
    if (text.substr(0, Prefix.size()) == Prefix) {
        RegistryValueName value;
        std::string why;
        if (!ParseRegistryValue(text.substr(Prefix.size()), value, why)) {
            error = "--target: " + why;
            return false;
        }
        record.Kind = static_cast<uint8_t>(FolderKind::RegistryValue);
        record.RootKey = value.Root;
        record.SubKey = value.SubKey;
        record.ValueName = value.ValueName;
        return true;
    }
    error = "--target must be user, windows, system or registry:ROOT\\Key[:Value], not \"" + std::string(text) + "\"";
    return false;
}
