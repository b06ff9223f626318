// Reading the machine field of a PE header.
#include "builder/reading/stub_image.h"

#include "package/container_format.h"

namespace {

// Tells the processor of an executable image by following the DOS header to the PE header, reading
// its machine field, and turning the answer into a short name or a message phrase.
constexpr size_t PeOffsetField = 0x3C;  // where the MZ header keeps the PE header's offset
constexpr uint16_t MachineI386 = 0x014C;
constexpr uint16_t MachineAmd64 = 0x8664;

}  // namespace

StubArch StubArchOf(std::span<const uint8_t> image)
{
    // The size test comes first, so the four offset bytes at 0x3C and both magic letters exist
    // before they are read.
    if (image.size() < PeOffsetField + 4 || image[0] != 'M' || image[1] != 'Z') return StubArch::Unknown;
    const uint32_t pe = Container::LoadLe32(&image[PeOffsetField]);
    // Six bytes are needed, four of signature and two of machine; subtracting after the comparison
    // keeps a huge offset from wrapping.
    if (pe > image.size() || image.size() - pe < 6) return StubArch::Unknown;
    if (image[pe] != 'P' || image[pe + 1] != 'E' || image[pe + 2] != 0 || image[pe + 3] != 0) return StubArch::Unknown;
    const uint16_t machine = static_cast<uint16_t>(image[pe + 4] | image[pe + 5] << 8);
    if (machine == MachineI386) return StubArch::X86;
    if (machine == MachineAmd64) return StubArch::X64;
    return StubArch::Unknown;
}

const char* StubArchName(StubArch arch)
{
    switch (arch) {
    case StubArch::X86:
        return "x86";
    case StubArch::X64:
        return "x64";
    default:
        return "unknown";
    }
}

std::string StubArchDescription(StubArch arch)
{
    switch (arch) {
    case StubArch::X86:
        return "32-bit (x86)";
    case StubArch::X64:
        return "64-bit (x64)";
    default:
        return "of an unknown processor";
    }
}
