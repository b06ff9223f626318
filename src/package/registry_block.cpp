// Registry blocks read from the payload.
#include "package/registry_block.h"

#include "package/payload_reader.h"

namespace {

bool ReadU8(PayloadReader& reader, uint8_t& value)
{
    return ReadPayloadBytes(reader, &value, 1);
}

// Each && chain reads the operands in the order they lie in the payload and stops at the first
// failure. Fields that the code does not use keep what an earlier command left in them, so callers
// must go by Code.
bool ReadOperands(PayloadReader& reader, RegistryCommand& command)
{
    switch (command.Code) {
    case RegistryCommandCode::OpenKey: return ReadPayloadU32(reader, command.RootKey) && ReadPayloadString(reader, command.SubKey);
    // Length is tested before its cast to int32_t, so the cast cannot turn negative: 1001 passes,
    // while 1002 stops before any data byte is read.
    case RegistryCommandCode::SetValue:
        // Longer data would overrun the value buffer; no package can hold it.
        return ReadPayloadString(reader, command.ValueName) && ReadPayloadU32(reader, command.Type) && ReadPayloadU32(reader, command.Length) &&
               command.Length <= RegistryBufferSize &&
               ReadPayloadBytes(reader, command.Data.data(), static_cast<int32_t>(command.Length));
    case RegistryCommandCode::End: break;
    }
    return true;
}

}  // namespace

bool ReadRegistryHeader(PayloadReader& reader, RegistryHeader& header)
{
    // Then two fields that are read and passed over.
    uint32_t unused = 0;
    uint8_t unusedByte = 0;
    return ReadPayloadU32(reader, header.RootKey) && ReadPayloadString(reader, header.SubKey) && ReadPayloadString(reader, header.ValueName) &&
           ReadPayloadU32(reader, unused) && ReadU8(reader, unusedByte);
}

RegistryStep ReadRegistryCommand(PayloadReader& reader, int32_t blockEnd, RegistryCommand& command)
{
    for (;;) {
        // Tested again after every passed-over code, so a block of unknown codes without an end
        // command stops here instead of running on into the bytes behind it.
        if (PayloadPosition(reader) >= blockEnd) return RegistryStep::Damaged;
        uint8_t code = 0;
        if (!ReadU8(reader, code)) return RegistryStep::Damaged;
        command.Code = static_cast<RegistryCommandCode>(code);
        switch (command.Code) {
        case RegistryCommandCode::End:
            // With blockEnd 120, a zero byte at 119 leaves the position at 120 and ends the block;
            // one at 110 leaves 111 and is damage.
            return PayloadPosition(reader) == blockEnd ? RegistryStep::End : RegistryStep::Damaged;
        case RegistryCommandCode::OpenKey:
        case RegistryCommandCode::SetValue:
            // The position is compared only after the operands are read, so on Damaged the command
            // may already be partly or wholly filled.
            if (!ReadOperands(reader, command) || PayloadPosition(reader) > blockEnd) return RegistryStep::Damaged;
            return RegistryStep::Command;
        }
        // Any other code has no operands and is passed over.
    }
}
