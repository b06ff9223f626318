// Registry blocks read from the PayloadFile.
#include "package/registry_block.h"

#include "base/run_state.h"
#include "package/loader.h"
#include "support/file_ops.h"

namespace {

bool ReadU8(uint8_t& value)
{
    return ReadPayloadBytes(&value, 1);
}

bool ReadOperands(RegistryCommand& command)
{
    switch (command.Code) {
    case RegistryCommandCode::OpenKey: return ReadPayloadU32(command.RootKey) && ReadPayloadString(command.SubKey);
    case RegistryCommandCode::SetValue:
        // Longer data would overrun the value buffer; no package can hold it.
        return ReadPayloadString(command.ValueName) && ReadPayloadU32(command.Type) && ReadPayloadU32(command.Length) &&
               command.Length <= RegistryBufferSize &&
               ReadPayloadBytes(command.Data.data(), static_cast<int32_t>(command.Length));
    case RegistryCommandCode::End: break;
    }
    return true;
}

}  // namespace

bool ReadRegistryHeader(RegistryHeader& header)
{
    // Then two fields that are read and passed over.
    uint32_t unused = 0;
    uint8_t unusedByte = 0;
    return ReadPayloadU32(header.RootKey) && ReadPayloadString(header.SubKey) && ReadPayloadString(header.ValueName) &&
           ReadPayloadU32(unused) && ReadU8(unusedByte);
}

RegistryStep ReadRegistryCommand(int32_t blockEnd, RegistryCommand& command)
{
    for (;;) {
        if (CurrentPosition(State.PayloadFile) >= blockEnd) return RegistryStep::Damaged;
        uint8_t code = 0;
        if (!ReadU8(code)) return RegistryStep::Damaged;
        command.Code = static_cast<RegistryCommandCode>(code);
        switch (command.Code) {
        case RegistryCommandCode::End:
            return CurrentPosition(State.PayloadFile) == blockEnd ? RegistryStep::End : RegistryStep::Damaged;
        case RegistryCommandCode::OpenKey:
        case RegistryCommandCode::SetValue:
            if (!ReadOperands(command) || CurrentPosition(State.PayloadFile) > blockEnd) return RegistryStep::Damaged;
            return RegistryStep::Command;
        }
        // Any other code has no operands and is passed over.
    }
}
