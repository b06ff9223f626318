// Reads the headers of a PE image; see pe_image.h.
#include "pe/pe_image.h"

#include <algorithm>

#include "pe/pe_layout.h"

namespace {

using namespace PeLayout;

// Turns the raw bytes of a PE file into a PeImage and maps between rvas and file offsets.
// ReadPeImage goes from the DOS header to the PE signature, the COFF header, the optional header
// and the section table, checking that each lies in the file before loading from it. Sections come
// before directories, because RegionOf resolves a directory through OffsetOfRva, which needs
// SizeOfHeaders and the sections filled in. Relocation blocks are checked whole here, so that
// later walks of them need no bounds checks.
bool Fits(std::span<const uint8_t> file, uint64_t offset, uint64_t count)
{
    // Testing offset first keeps the subtraction from wrapping. In a 100-byte file, offset 96
    // takes a count of 4 but not of 5.
    return offset <= file.size() && count <= file.size() - offset;
}

// A directory's bytes in the file; none when it is empty or does not lie
// in the file as a whole.
PeRegion RegionOf(const PeImage& image, uint32_t rva, uint32_t size)
{
    uint32_t offset = 0;
    // The whole range must lie in the headers or in one section, so a directory that runs on into
    // a second section gives an empty region.
    if (size == 0 || !OffsetOfRva(image, rva, size, offset)) return {};
    return {offset, size};
}

// Every block reads and holds only the kinds of entry the machine uses.
bool RelocationsRead(std::span<const uint8_t> file, const PeImage& image)
{
    const uint16_t wanted = image.Mode == CodeMode::X64 ? RelocDir64 : RelocHighLow;
    const uint8_t* bytes = file.data() + image.Relocations.Offset;
    uint32_t at = 0;
    while (at < image.Relocations.Size) {
        if (image.Relocations.Size - at < RelocBlockHeader) return false;
        const uint32_t blockSize = LoadLe32(bytes + at + 4);
        // The minimum size makes each step move forward, the even size keeps the last two-byte
        // entry inside its block, and the last test keeps at from passing the table's end. A block
        // of 12 holds two entries, at 8 and 10.
        if (blockSize < RelocBlockHeader || blockSize % 2 != 0 || blockSize > image.Relocations.Size - at) return false;
        for (uint32_t e = at + RelocBlockHeader; e < at + blockSize; e += 2) {
            // The top four bits are the type and the low twelve the place in the page: 0xA010 is
            // type 10, RelocDir64, at 0x010.
            const uint16_t type = LoadLe16(bytes + e) >> 12;
            if (type != RelocAbsolute && type != wanted) return false;
        }
        at += blockSize;
    }
    return true;
}

bool ReadSections(std::span<const uint8_t> file, uint64_t table, int count, PeImage& image)
{
    // The count must be checked before the loop, since Sections has room for MaxPeSections and the
    // header's 16-bit count can exceed that.
    if (count > MaxPeSections || !Fits(file, table, uint64_t(count) * SectionHeaderSize)) return false;
    image.SectionCount = count;
    for (int i = 0; i < count; ++i) {
        const uint8_t* s = file.data() + table + uint64_t(i) * SectionHeaderSize;
        PeSection& section = image.Sections[static_cast<size_t>(i)];
        section.VirtualSize = LoadLe32(s + SectionVirtualSize);
        section.VirtualAddress = LoadLe32(s + SectionVirtualAddress);
        section.RawOffset = LoadLe32(s + SectionRawOffset);
        const uint32_t rawSize = LoadLe32(s + SectionRawSize);
        section.Characteristics = LoadLe32(s + SectionCharacteristics);
        // Bytes past the file's end are not the file's to rewrite.
        section.RawSize = section.RawOffset >= file.size()
                              ? 0
                              : static_cast<uint32_t>(std::min<uint64_t>(rawSize, file.size() - section.RawOffset));
    }
    return true;
}

}  // namespace

PeVerdict ReadPeImage(std::span<const uint8_t> file, PeImage& image)
{
    // Clears what an earlier call left. After any verdict but Transformable the image may be
    // filled in part.
    image = PeImage{};
    if (!Fits(file, 0, DosHeaderSize) || LoadLe16(file.data()) != DosMagic) return PeVerdict::NotPe;
    const uint32_t pe = LoadLe32(file.data() + DosNewHeaderOffset);
    if (!Fits(file, pe, PeSignatureSize + CoffHeaderSize) || LoadLe32(file.data() + pe) != PeSignature)
        return PeVerdict::NotPe;
    const uint8_t* coff = file.data() + pe + PeSignatureSize;
    const uint16_t machine = LoadLe16(coff + CoffMachine);
    const uint16_t optionalSize = LoadLe16(coff + CoffOptionalHeaderSize);
    const uint64_t optional = uint64_t(pe) + PeSignatureSize + CoffHeaderSize;
    if (!Fits(file, optional, optionalSize) || optionalSize < 2) return PeVerdict::NotPe;
    const uint8_t* opt = file.data() + optional;
    const uint16_t magic = LoadLe16(opt);
    const bool x64 = machine == MachineAmd64 && magic == OptionalMagic64;
    const bool x86 = machine == MachineI386 && magic == OptionalMagic32;
    if (!x64 && !x86) return machine == MachineAmd64 || machine == MachineI386 ? PeVerdict::NotPe : PeVerdict::Unsupported;
    const uint32_t directories = x64 ? Optional64Directories : Optional32Directories;
    // Covers the image base, the header size and the directory count read below, which all lie
    // before the directories.
    if (optionalSize < directories) return PeVerdict::NotPe;
    image.Mode = x64 ? CodeMode::X64 : CodeMode::X86;
    image.ImageBase = x64 ? LoadLe64(opt + Optional64ImageBase) : LoadLe32(opt + Optional32ImageBase);
    image.SizeOfHeaders = static_cast<uint32_t>(std::min<uint64_t>(LoadLe32(opt + OptionalSizeOfHeaders), file.size()));
    const uint32_t directoryCount = LoadLe32(opt + directories - 4);
    const auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& size) {
        rva = size = 0;
        const uint64_t at = uint64_t(directories) + uint64_t(index) * 8;
        // A slot past the declared count or the optional header's end reads as absent, not as an
        // error. On x64 the exception slot starts at 112 + 24 = 136, so it needs 144 bytes.
        if (index >= directoryCount || at + 8 > optionalSize) return;
        rva = LoadLe32(opt + at);
        size = LoadLe32(opt + at + 4);
    };
    const uint16_t sectionCount = LoadLe16(coff + CoffSectionCount);
    if (!ReadSections(file, optional + optionalSize, sectionCount, image)) return PeVerdict::NotPe;
    image.HeadersEnd = static_cast<uint32_t>(
        std::max<uint64_t>(image.SizeOfHeaders, optional + optionalSize + uint64_t(sectionCount) * SectionHeaderSize));

    uint32_t rva = 0;
    uint32_t size = 0;
    directory(DirectoryClr, rva, size);
    if (size != 0) return PeVerdict::Unsupported;  // managed code: its references are not x86 ones
    directory(DirectoryBaseReloc, rva, size);
    image.Relocations = RegionOf(image, rva, size);
    // Tells a table that is declared but cannot be located from one that is absent, which is
    // accepted.
    if (size != 0 && image.Relocations.Size == 0) return PeVerdict::Unsupported;
    if (!RelocationsRead(file, image)) return PeVerdict::Unsupported;
    directory(DirectoryException, rva, size);
    // Drops a partial last entry: 40 bytes become 36, three entries. A directory that does not map
    // leaves Exceptions empty without changing the verdict.
    if (x64) image.Exceptions = RegionOf(image, rva, size - size % RuntimeFunctionSize);
    return PeVerdict::Transformable;
}

bool OffsetOfRva(const PeImage& image, uint32_t rva, uint32_t count, uint32_t& offset)
{
    if (uint64_t(rva) + count <= image.SizeOfHeaders) {
        offset = rva;
        return true;
    }
    for (int i = 0; i < image.SectionCount; ++i) {
        const PeSection& s = image.Sections[static_cast<size_t>(i)];
        if (rva < s.VirtualAddress) continue;
        const uint64_t into = rva - s.VirtualAddress;
        // Bytes past RawSize are not in the file, and a VirtualSize of 0 sets no limit. With
        // VirtualAddress 0x1000, RawOffset 0x400 and both sizes 0x200, four bytes at rva 0x11FC
        // map to offset 0x5FC, while four at 0x11FD do not map.
        if (into + count > s.RawSize || (s.VirtualSize != 0 && into + count > s.VirtualSize)) continue;
        offset = static_cast<uint32_t>(s.RawOffset + into);
        return true;
    }
    return false;
}

bool RvaOfOffset(const PeImage& image, uint32_t offset, uint32_t& rva)
{
    if (offset < image.SizeOfHeaders) {
        rva = offset;
        return true;
    }
    for (int i = 0; i < image.SectionCount; ++i) {
        const PeSection& s = image.Sections[static_cast<size_t>(i)];
        if (offset >= s.RawOffset && offset - s.RawOffset < s.RawSize) {
            rva = s.VirtualAddress + (offset - s.RawOffset);
            return true;
        }
    }
    return false;
}

bool IsCodeSection(const PeSection& section)
{
    return (section.Characteristics & (SectionCode | SectionExecute)) != 0;
}
