// The registry pass's action: checks the value that names the installed
// software, then runs the block's commands in order. Keys are only opened,
// never created, and values set earlier stay set whatever follows.
#include "engine/registry_changes.h"

#include <windows.h>

#include <array>
#include <string>
#include <utility>

#include "app/run_state.h"
#include "package/container_format.h"
#include "package/loader.h"
#include "support/fault_seam.h"
#include "support/file_ops.h"

namespace {

// Owns an open key; replacing or leaving it closes the key, so a block
// never leaves a key open, whatever its outcome.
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

    HKEY* Receive() noexcept
    {
        Close();
        return &key_;
    }
    HKEY Get() const noexcept { return key_; }

private:
    void Close() noexcept
    {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }
    HKEY key_ = nullptr;
};

// Packages carry the 32-bit value of a predefined key; a 64-bit build's
// handle is that value sign-extended.
HKEY RootKeyFromPackage(uint32_t value)
{
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}

bool ReadU32(uint32_t& value)
{
    std::array<uint8_t, 4> bytes;
    if (!ReadPayloadBytes(bytes.data(), static_cast<int32_t>(bytes.size()))) return false;
    value = Container::LoadLe32(bytes.data());
    return true;
}

bool ReadU8(uint8_t& value)
{
    return ReadPayloadBytes(&value, 1);
}

bool OpenKey(uint32_t rootKey, const std::string& subKey, REGSAM access, ScopedKey& key)
{
    return RegOpenKeyExA(RootKeyFromPackage(rootKey), subKey.c_str(), 0, access, key.Receive()) == ERROR_SUCCESS;
}

// Header: the key and value that must exist, then the two unused fields.
// With apply, opens the header's key for reading as the current key.
ResultCode CheckInstalled(bool apply, ScopedKey& current, std::array<uint8_t, RegistryBufferSize>& buffer)
{
    uint32_t rootKey = 0;
    std::string subKey;
    std::string valueName;
    uint32_t unused = 0;
    uint8_t unusedByte = 0;
    if (!ReadU32(rootKey) || !ReadPayloadString(subKey) || !ReadPayloadString(valueName) || !ReadU32(unused) ||
        !ReadU8(unusedByte)) {
        return ResultCode::DamagedPackage;
    }
    if (!apply) return ResultCode::Ok;
    if (!OpenKey(rootKey, subKey, KEY_READ, current)) return ResultCode::InstallPathMissing;
    // Zero-filled, so that a value of no bytes reads as empty too.
    buffer.fill(0);
    DWORD size = RegistryBufferSize;
    if (RegQueryValueExA(current.Get(), valueName.c_str(), nullptr, nullptr, buffer.data(), &size) != ERROR_SUCCESS ||
        buffer[0] == 0) {
        return ResultCode::InstallPathMissing;
    }
    return ResultCode::Ok;
}

ResultCode OpenKeyCommand(bool apply, ScopedKey& current)
{
    uint32_t rootKey = 0;
    std::string subKey;
    if (!ReadU32(rootKey) || !ReadPayloadString(subKey)) return ResultCode::DamagedPackage;
    if (!apply) return ResultCode::Ok;
    ScopedKey opened;
    if (!OpenKey(rootKey, subKey, KEY_ALL_ACCESS, opened)) return ResultCode::RegistryDenied;
    current = std::move(opened);
    return ResultCode::Ok;
}

ResultCode SetValueCommand(bool apply, const ScopedKey& current, std::array<uint8_t, RegistryBufferSize>& buffer)
{
    std::string valueName;
    uint32_t type = 0;
    uint32_t length = 0;
    if (!ReadPayloadString(valueName) || !ReadU32(type) || !ReadU32(length)) return ResultCode::DamagedPackage;
    // Longer data would overrun the value buffer; no package can hold it.
    if (length > RegistryBufferSize) return ResultCode::DamagedPackage;
    if (!ReadPayloadBytes(buffer.data(), static_cast<int32_t>(length))) return ResultCode::DamagedPackage;
    if (!apply) return ResultCode::Ok;
    if (!BeforeStateChange() ||
        RegSetValueExA(current.Get(), valueName.c_str(), 0, type, buffer.data(), length) != ERROR_SUCCESS) {
        return ResultCode::RegistryDenied;
    }
    return ResultCode::Ok;
}

// Walks the block's header and commands from BodyStart; with apply, checks
// the installed value and carries the commands out. The commands must end
// exactly where the block's Length says: otherwise the walk of the section
// and this one disagree about where records begin, and padding, or the
// next record, would be taken for commands.
ResultCode RunRegistryBlock(bool apply)
{
    // The reader has checked that the block lies within the payload.
    const int32_t blockEnd = State.Entry.BodyStart + State.Entry.BodyLength;
    SeekTo(State.PayloadFile, State.Entry.BodyStart);

    std::array<uint8_t, RegistryBufferSize> buffer;
    ScopedKey current;
    const ResultCode checked = CheckInstalled(apply, current, buffer);
    if (checked != ResultCode::Ok) return checked;

    for (;;) {
        if (CurrentPosition(State.PayloadFile) >= blockEnd) return ResultCode::DamagedPackage;
        uint8_t code = 0;
        if (!ReadU8(code)) return ResultCode::DamagedPackage;
        ResultCode result = ResultCode::Ok;
        switch (static_cast<RegistryCommandCode>(code)) {
        case RegistryCommandCode::End:
            return CurrentPosition(State.PayloadFile) == blockEnd ? ResultCode::Ok : ResultCode::DamagedPackage;
        case RegistryCommandCode::OpenKey: result = OpenKeyCommand(apply, current); break;
        case RegistryCommandCode::SetValue: result = SetValueCommand(apply, current, buffer); break;
        default: break;  // an unknown code has no operands
        }
        if (result != ResultCode::Ok) return result;
        if (CurrentPosition(State.PayloadFile) > blockEnd) return ResultCode::DamagedPackage;
    }
}

}  // namespace

ResultCode ApplyRegistryBlock(int /*folderIndex*/, EntryKind kind)
{
    if (kind != EntryKind::RegistryBlock) return ResultCode::Ok;
    return RunRegistryBlock(true);
}

ResultCode CheckRegistryBlock()
{
    const ResultCode result = RunRegistryBlock(false);
    SeekTo(State.PayloadFile, State.Entry.BodyStart + State.Entry.BodyLength);
    return result;
}
