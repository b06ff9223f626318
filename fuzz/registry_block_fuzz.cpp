// Fuzz target: the registry-block reader as the registry pass walks a block.
// The first four bytes (little-endian) give the offset where the block ends
// within the rest, the payload: header, then commands up to the end command
// or the damage. The reader must stay inside the block and never hand over
// value data longer than its buffer.
#include <cstdint>

#include "fuzz_check.h"
#include "package/container_format.h"
#include "package/registry_block.h"
#include "payload_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const auto blockEnd = static_cast<int32_t>(Container::LoadLe32(data) & 0x7FFFFFFF);
    PayloadInput input(data + 4, size - 4);
    RegistryHeader header;
    if (ReadRegistryHeader(input.Reader, header)) {
        RegistryCommand command;
        // Every step reads at least one byte: the walk ends within the input.
        for (size_t steps = 0;; ++steps) {
            QRV_FUZZ_CHECK(steps <= size, "the walk ends");
            const RegistryStep step = ReadRegistryCommand(input.Reader, blockEnd, command);
            const int32_t position = PayloadPosition(input.Reader);
            if (step == RegistryStep::Damaged) break;
            if (step == RegistryStep::End) {
                QRV_FUZZ_CHECK(position == blockEnd, "the end command closes the block exactly");
                break;
            }
            QRV_FUZZ_CHECK(position <= blockEnd, "a command handed over lies inside the block");
            QRV_FUZZ_CHECK(command.Code == RegistryCommandCode::OpenKey || command.Code == RegistryCommandCode::SetValue,
                           "only commands with operands are handed over");
            QRV_FUZZ_CHECK(command.Length <= RegistryBufferSize, "value data fits its buffer");
        }
    }
    return 0;
}
