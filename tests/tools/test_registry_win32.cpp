// The test process's own registry key; see test_registry_win32.h.
#include "tests/tools/test_registry_win32.h"

#include <gtest/gtest.h>

namespace {

// Gives each test process an empty registry key of its own, named by its process id below a shared
// parent. The constructor creates the key, the setters write through the handle it keeps, and the
// destructor removes the key again.
constexpr char Parent[] = "Software\\QrvTests";

}  // namespace

TestRegistryKey::TestRegistryKey() : subKey_(std::string(Parent) + "\\" + std::to_string(GetCurrentProcessId()))
{
    // Clears what an earlier process with the same id may have left, since RegCreateKeyExA would
    // open that key with its old values.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, subKey_.c_str());
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key_.Receive(), nullptr),
              ERROR_SUCCESS);
}

TestRegistryKey::~TestRegistryKey()
{
    // The handle is let go before the key it refers to is deleted.
    key_ = ScopedKey();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, subKey_.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, Parent);  // only when empty
}

void TestRegistryKey::SetString(const std::string& name, const std::string& value) const
{
    // The size counts the ending zero: "ab" is stored as 3 bytes.
    EXPECT_EQ(RegSetValueExA(key_.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
}

void TestRegistryKey::SetBinary(const std::string& name, const std::vector<uint8_t>& value) const
{
    EXPECT_EQ(RegSetValueExA(key_.Get(), name.c_str(), 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
}

void TestRegistryKey::Delete(const std::string& name) const
{
    // The result is ignored, so a name that does not exist is no failure.
    RegDeleteValueA(key_.Get(), name.c_str());
}
