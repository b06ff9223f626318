// The registry pass's action: checks the value that names the installed
// software, then runs the block's commands in order. Keys are only opened,
// never created, and values set earlier stay set whatever follows.
#include "engine/registry_changes.h"

#include <windows.h>

#include <array>
#include <string>
#include <utility>

#include "base/run_state.h"
#include "package/registry_block.h"
#include "support/fault_seam.h"
#include "support/file_ops.h"
#include "support/handles_win32.h"

namespace {

bool OpenKey(uint32_t rootKey, const std::string& subKey, REGSAM access, ScopedKey& key)
{
    return RegOpenKeyExA(RootKeyFromPackage(rootKey), subKey.c_str(), 0, access, key.Receive()) == ERROR_SUCCESS;
}

// Opens the header's key for reading as the current key, and checks that
// its value is there and not empty.
ResultCode CheckInstalled(const RegistryHeader& header, ScopedKey& current)
{
    if (!OpenKey(header.RootKey, header.SubKey, KEY_READ, current)) return ResultCode::InstallPathMissing;
    // Zero-filled, so that a value of no bytes reads as empty too.
    std::array<uint8_t, RegistryBufferSize> buffer{};
    DWORD size = RegistryBufferSize;
    if (RegQueryValueExA(current.Get(), header.ValueName.c_str(), nullptr, nullptr, buffer.data(), &size) !=
            ERROR_SUCCESS ||
        buffer[0] == 0) {
        return ResultCode::InstallPathMissing;
    }
    return ResultCode::Ok;
}

ResultCode CarryOut(const RegistryCommand& command, ScopedKey& current)
{
    if (command.Code == RegistryCommandCode::OpenKey) {
        ScopedKey opened;
        if (!OpenKey(command.RootKey, command.SubKey, KEY_ALL_ACCESS, opened)) return ResultCode::RegistryDenied;
        current = std::move(opened);
        return ResultCode::Ok;
    }
    if (!BeforeStateChange() || RegSetValueExA(current.Get(), command.ValueName.c_str(), 0, command.Type,
                                               command.Data.data(), command.Length) != ERROR_SUCCESS) {
        return ResultCode::RegistryDenied;
    }
    return ResultCode::Ok;
}

// How far a walk of a block goes: its bytes only; also every check the
// registry pass makes before it writes (the installed value, each key
// opened for all access, a key to set values in); or the whole block.
enum class BlockWalk { Read, Probe, Apply };

// A value set in the header's key, which is opened for reading only, fails
// in the registry pass: the probe fails it too.
ResultCode ProbeCommand(const RegistryCommand& command, ScopedKey& current, bool& writable)
{
    if (command.Code == RegistryCommandCode::OpenKey) {
        ScopedKey opened;
        if (!OpenKey(command.RootKey, command.SubKey, KEY_ALL_ACCESS, opened)) return ResultCode::RegistryDenied;
        current = std::move(opened);
        writable = true;
        return ResultCode::Ok;
    }
    return writable ? ResultCode::Ok : ResultCode::RegistryDenied;
}

// Walks the block's header and commands from BodyStart, as far as walk says.
// The commands must end exactly where the block's Length says: otherwise
// the walk of the section and this one disagree about where records begin,
// and padding, or the next record, would be taken for commands.
ResultCode RunRegistryBlock(BlockWalk walk)
{
    // The reader has checked that the block lies within the payload.
    const int32_t blockEnd = State.Entry.BodyStart + State.Entry.BodyLength;
    SeekTo(State.PayloadFile, State.Entry.BodyStart);

    RegistryHeader header;
    if (!ReadRegistryHeader(header)) return ResultCode::DamagedPackage;
    // Until the first command that opens a key, the header's key is current.
    ScopedKey current;
    bool writable = false;
    if (walk != BlockWalk::Read) {
        const ResultCode checked = CheckInstalled(header, current);
        if (checked != ResultCode::Ok) return checked;
    }
    RegistryCommand command;
    for (;;) {
        switch (ReadRegistryCommand(blockEnd, command)) {
        case RegistryStep::End: return ResultCode::Ok;
        case RegistryStep::Damaged: return ResultCode::DamagedPackage;
        case RegistryStep::Command: break;
        }
        ResultCode result = ResultCode::Ok;
        if (walk == BlockWalk::Probe) result = ProbeCommand(command, current, writable);
        if (walk == BlockWalk::Apply) result = CarryOut(command, current);
        if (result != ResultCode::Ok) return result;
    }
}

}  // namespace

ResultCode ApplyRegistryBlock(int /*folderIndex*/, EntryKind kind)
{
    if (kind != EntryKind::RegistryBlock) return ResultCode::Ok;
    return RunRegistryBlock(BlockWalk::Apply);
}

ResultCode CheckRegistryBlock()
{
    // Damage first: a damaged block is the package's fault, whatever the
    // registry holds.
    ResultCode result = RunRegistryBlock(BlockWalk::Read);
    if (result == ResultCode::Ok) result = RunRegistryBlock(BlockWalk::Probe);
    SeekTo(State.PayloadFile, State.Entry.BodyStart + State.Entry.BodyLength);
    return result;
}
