// Reading make's --registry files into block bodies; see registry_blocks.h.
#include "builder/inputs/registry_blocks.h"

#include <algorithm>

#include "builder/inputs/registry_file.h"
#include "builder/inputs/text_file.h"
#include "builder/names/name_conversion.h"
#include "builder/names/registry_names.h"

bool ReadRegistryBlocks(const std::vector<std::string>& files, const std::string& registryCheck,
                        const FolderRecord& folder, std::vector<std::vector<uint8_t>>& bodies,
                        std::vector<std::string>& requiredKeys, std::vector<std::string>& warnings,
                        std::string& error)
{
    if (files.empty()) {
        if (!registryCheck.empty()) {
            error = "--registry-check is given but no --registry file";
            return false;
        }
        return true;
    }
    RegistryValueName check;
    if (!registryCheck.empty()) {
        std::string why;
        if (!ParseRegistryValue(registryCheck, check, why)) {
            error = "--registry-check: " + why;
            return false;
        }
    } else if (folder.Kind == FolderKind::RegistryValue) {
        check = {folder.RootKey, folder.SubKey, folder.ValueName};
    } else {
        error = "--registry needs --registry-check ROOT\\Key:Value, the value that must exist (such as the "
                "install path) before the package changes anything";
        return false;
    }
    for (const std::string& path : files) {
        std::string text;
        if (!ReadTextFile(path, text, error)) return false;
        std::vector<RegistryKey> keys;
        std::string why;
        if (!ParseRegistryFile(text, keys, why)) {
            error = path + ": " + why;
            return false;
        }
        bodies.push_back(RegistryBlockBody(check, keys));
        for (const RegistryKey& key : keys) {
            if (!key.Values.empty()) continue;
            std::string shown;
            if (!Big5ToUtf8(key.SubKey, shown)) shown = key.SubKey;
            warnings.push_back(path + ": [" + RootKeyName(key.Root) + "\\" + shown +
                               "] has no values and is left out: a package sets values of keys that exist, and "
                               "never makes a key");
        }
        for (const std::string& key : KeysThatMustExist(keys)) {
            std::string shown;
            if (!Big5ToUtf8(key, shown)) shown = key;
            if (std::find(requiredKeys.begin(), requiredKeys.end(), shown) == requiredKeys.end())
                requiredKeys.push_back(shown);
        }
    }
    return true;
}
