// Parsing of --target.
#include "builder/inputs/folder_target.h"

#include "builder/names/registry_names.h"

// Turns the text of --target into a FolderRecord, either from one of three fixed words or from a
// registry value after the "registry:" prefix. The fixed words are compared whole and case counts.
// What follows the prefix goes to ParseRegistryValue, whose reason for a failure is passed on
// behind the option's name.
bool ParseTarget(std::string_view text, FolderRecord& record, std::string& error)
{
    // Reset first, so that no field of an earlier parse survives, on failure either.
    record = FolderRecord{};
    if (text == "user") {
        record.Kind = FolderKind::UserFolder;
        return true;
    }
    if (text == "windows") {
        record.Kind = FolderKind::WindowsFolder;
        return true;
    }
    if (text == "system") {
        record.Kind = FolderKind::SystemFolder;
        return true;
    }
    constexpr std::string_view Prefix = "registry:";
    // A text shorter than the prefix gives a shorter substr, which compares unequal.
    if (text.substr(0, Prefix.size()) == Prefix) {
        RegistryValueName value;
        std::string why;
        if (!ParseRegistryValue(text.substr(Prefix.size()), value, why)) {
            error = "--target: " + why;
            return false;
        }
        record.Kind = FolderKind::RegistryValue;
        record.RootKey = value.Root;
        record.SubKey = value.SubKey;
        record.ValueName = value.ValueName;
        return true;
    }
    error = "--target must be user, windows, system or registry:ROOT\\Key[:Value], not \"" + std::string(text) + "\"";
    return false;
}
