// Owners of the Win32 handles the applier opens itself: an open registry key
// and a kernel handle. Leaving or replacing an owner closes what it holds,
// so no way out of a step leaves one open.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

class ScopedKey {
public:
    ScopedKey() = default;
    ScopedKey(ScopedKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    ScopedKey& operator=(ScopedKey&& other) noexcept
    {
        if (this != &other) {
            Close();
            key_ = std::exchange(other.key_, nullptr);
        }
        return *this;
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() { Close(); }

    // For RegOpenKeyExA and RegCreateKeyExA: closes any key held first.
    HKEY* Receive() noexcept
    {
        Close();
        return &key_;
    }
    HKEY Get() const noexcept { return key_; }
    explicit operator bool() const noexcept { return key_ != nullptr; }

private:
    void Close() noexcept
    {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }
    HKEY key_ = nullptr;
};

// Null and INVALID_HANDLE_VALUE both mean "nothing held": the calls that
// make handles report failure with one or the other.
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) noexcept : handle_(handle) {}
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { Close(); }

    HANDLE Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    void Close() noexcept
    {
        if (*this) CloseHandle(handle_);
        handle_ = nullptr;
    }
    HANDLE handle_ = nullptr;
};

// Packages carry the 32-bit value of a predefined key such as
// HKEY_LOCAL_MACHINE (0x80000002); a 64-bit build's handle is that value
// sign-extended, so both builds read the same package alike.
inline HKEY RootKeyFromPackage(uint32_t value)
{
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}
