// A registry key of the test process's own under HKEY_LOCAL_MACHINE\Software,
// made empty at the start and deleted with its values at the end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/handles_win32.h"

class TestRegistryKey {
public:
    TestRegistryKey();
    ~TestRegistryKey();
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;

    const std::string& SubKey() const { return subKey_; }
    void SetString(const std::string& name, const std::string& value) const;  // REG_SZ with its zero
    void SetBinary(const std::string& name, const std::vector<uint8_t>& value) const;
    void Delete(const std::string& name) const;

private:
    std::string subKey_;
    ScopedKey key_;
};
