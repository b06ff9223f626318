// Reading a registry block (layout in package/registry_format.h) into plain
// structs, one command at a time, for the applier's registry pass and the
// builder's inspection alike. No system calls: the caller acts on what it
// reads. Memory stays constant however long the block.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "package/payload_reader.h"
#include "package/registry_format.h"

struct RegistryHeader {
    uint32_t RootKey = 0;
    std::string SubKey;     // the key whose value must exist ...
    std::string ValueName;  // ... with a non-empty value
};

struct RegistryCommand {
    RegistryCommandCode Code = RegistryCommandCode::End;
    uint32_t RootKey = 0;   // OpenKey
    std::string SubKey;     // OpenKey
    std::string ValueName;  // SetValue
    uint32_t Type = 0;      // SetValue
    uint32_t Length = 0;    // SetValue: the bytes of Data in use
    std::array<uint8_t, RegistryBufferSize> Data;
};

// Reads the header at the payload's position. False when it does not read.
[[nodiscard]] bool ReadRegistryHeader(PayloadReader& reader, RegistryHeader& header);

enum class RegistryStep { Command, End, Damaged };
// Reads the next command behind the payload's position, passing over codes
// without operands, in a block that ends at payload offset blockEnd.
// Command: an OpenKey or SetValue command, wholly inside the block. End: the
// end command, which closes the block exactly at blockEnd. Damaged: no end
// command inside the block, a command reaching past it, or value data
// longer than RegistryBufferSize.
[[nodiscard]] RegistryStep ReadRegistryCommand(PayloadReader& reader, int32_t blockEnd, RegistryCommand& command);
