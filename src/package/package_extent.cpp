// The package's end in a signed or unsigned file, from the PE headers'
// security directory entry.
#include "package/package_extent.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "package/container_format.h"
#include "package/signature_format.h"

namespace {

enum class Entry { Unsigned, Signed, Damaged };

struct SecurityEntry {
    int64_t Offset = 0;
    int64_t Size = 0;
    int64_t ImageEnd = 0;  // headers and sections
    int64_t CheckSumAt = 0;
    int64_t EntryAt = 0;
};

// The file, or an image in memory: read all of count bytes or fail.
struct ImageSource {
    FileHandle File = NoFile;
    std::span<const uint8_t> Bytes;

    bool Read(int64_t offset, void* buffer, int32_t count) const
    {
        if (offset < 0 || count < 0) return false;
        if (File == NoFile) {
            if (offset > static_cast<int64_t>(Bytes.size()) || Bytes.size() - static_cast<size_t>(offset) < static_cast<size_t>(count))
                return false;
            std::memcpy(buffer, Bytes.data() + offset, static_cast<size_t>(count));
            return true;
        }
        int32_t got = 0;
        return offset <= INT32_MAX && ReadAt(File, static_cast<int32_t>(offset), buffer, count, got) && got == count;
    }
};

// The end of the last byte that the image's headers or sections take.
Entry ReadImageEnd(const ImageSource& image, int64_t sectionTable, int32_t sections, uint32_t headersSize, int64_t& end)
{
    end = headersSize;
    constexpr int32_t PerRead = 16;
    std::array<uint8_t, PerRead * Signature::SectionEntrySize> table;
    for (int32_t done = 0; done < sections;) {
        const int32_t n = std::min(PerRead, sections - done);
        if (!image.Read(sectionTable + int64_t{done} * Signature::SectionEntrySize, table.data(),
                       n * Signature::SectionEntrySize))
            return Entry::Damaged;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* section = &table[static_cast<size_t>(i) * Signature::SectionEntrySize];
            const uint32_t rawSize = Container::LoadLe32(section + Signature::SectionRawSizeOffset);
            const uint32_t rawPointer = Container::LoadLe32(section + Signature::SectionRawPointerOffset);
            if (rawSize != 0) end = std::max(end, int64_t{rawPointer} + rawSize);
        }
        done += n;
    }
    return Entry::Signed;
}

// Anything that is not a PE image with a security directory is unsigned, as
// every package was before signing: its bytes are not looked at further.
Entry ReadSecurityEntry(const ImageSource& image, int64_t size, SecurityEntry& entry)
{
    std::array<uint8_t, Signature::DosHeaderSize> dos;
    if (size < Signature::DosHeaderSize || !image.Read(0, dos.data(), Signature::DosHeaderSize))
        return Entry::Unsigned;
    if (dos[0] != 'M' || dos[1] != 'Z') return Entry::Unsigned;
    const int64_t pe = Container::LoadLe32(&dos[Signature::PeOffsetField]);

    std::array<uint8_t, Signature::CoffEnd> coff;
    if (pe + Signature::CoffEnd > size || !image.Read(pe, coff.data(), Signature::CoffEnd))
        return Entry::Unsigned;
    if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) return Entry::Unsigned;
    const int32_t sections = Container::LoadLe16(&coff[Signature::CoffSectionCountOffset]);
    const int32_t optionalSize = Container::LoadLe16(&coff[Signature::CoffOptionalSizeOffset]);

    // Enough of the optional header for either form's security entry.
    constexpr int32_t Wanted =
        Signature::Pe32PlusDirectoryCountOffset + 4 + (Signature::SecurityDirectory + 1) * Signature::DirectoryEntrySize;
    std::array<uint8_t, Wanted> optional{};
    const int32_t have = std::min(optionalSize, Wanted);
    const int64_t optionalStart = pe + Signature::CoffEnd;
    if (have < 2 || !image.Read(optionalStart, optional.data(), have)) return Entry::Unsigned;
    const uint16_t magic = Container::LoadLe16(optional.data());
    int32_t countOffset = 0;
    if (magic == Signature::Pe32Magic) countOffset = Signature::Pe32DirectoryCountOffset;
    else if (magic == Signature::Pe32PlusMagic) countOffset = Signature::Pe32PlusDirectoryCountOffset;
    else return Entry::Unsigned;
    const int32_t entryOffset = countOffset + 4 + Signature::SecurityDirectory * Signature::DirectoryEntrySize;
    if (have < entryOffset + Signature::DirectoryEntrySize) return Entry::Unsigned;
    if (Container::LoadLe32(&optional[static_cast<size_t>(countOffset)]) <= Signature::SecurityDirectory)
        return Entry::Unsigned;

    entry.CheckSumAt = optionalStart + Signature::CheckSumOffset;
    entry.EntryAt = optionalStart + entryOffset;
    entry.Offset = Container::LoadLe32(&optional[static_cast<size_t>(entryOffset)]);
    entry.Size = Container::LoadLe32(&optional[static_cast<size_t>(entryOffset) + 4]);
    if (entry.Offset == 0 && entry.Size == 0) return Entry::Unsigned;
    const uint32_t headersSize = Container::LoadLe32(&optional[Signature::SizeOfHeadersOffset]);
    return ReadImageEnd(image, optionalStart + optionalSize, sections, headersSize, entry.ImageEnd);
}

// The table must lie behind the image and end exactly at the file's end: a
// signing tool writes it so, and anything else would leave bytes that the
// signature does not cover, or take package bytes for the table.
bool TableFits(const SecurityEntry& entry, int64_t size)
{
    return entry.Offset > 0 && entry.Size >= Signature::CertificateHeaderSize && entry.Offset + entry.Size == size &&
           entry.Offset >= entry.ImageEnd;
}

// The trailer ends in zero bytes of its own, so the padding cannot be told
// by its bytes alone: the package ends at the shortest run of zero bytes
// behind which a trailer locates a header with the package's magic, within
// the file behind the image.
bool FindEndBeforeTable(const ImageSource& image, const SecurityEntry& entry, int32_t& end)
{
    constexpr int32_t Window = Signature::MaxPadding + Container::TrailerSize;
    std::array<uint8_t, Window> tail{};
    const int64_t start = std::max<int64_t>(entry.ImageEnd, entry.Offset - Window);
    const auto got = static_cast<int32_t>(entry.Offset - start);
    if (!image.Read(start, tail.data(), got)) return false;

    for (int32_t padding = 0; padding <= Signature::MaxPadding; ++padding) {
        if (padding > 0 && tail[static_cast<size_t>(got - padding)] != 0) return false;
        const int32_t trailerAt = got - padding - Container::TrailerSize;
        if (trailerAt < 0) return false;
        const int64_t candidate = entry.Offset - padding;
        const int64_t distance = Container::LoadLe32(&tail[static_cast<size_t>(trailerAt)]);
        if (distance < Container::MinDistance || distance > candidate - entry.ImageEnd) continue;
        std::array<uint8_t, Container::MagicSize> lead;
        if (!image.Read(candidate - distance, lead.data(), Container::MagicSize)) return false;
        if (std::equal(lead.begin(), lead.end(), Container::Magic)) {
            end = static_cast<int32_t>(candidate);
            return true;
        }
    }
    return false;
}

}  // namespace

ResultCode LocatePackage(FileHandle file, int32_t size, PackageExtent& extent)
{
    extent = PackageExtent{size, 0, 0};
    const ImageSource source{file, {}};
    SecurityEntry entry;
    switch (ReadSecurityEntry(source, size, entry)) {
    case Entry::Unsigned:
        return ResultCode::Ok;
    case Entry::Damaged:
        return ResultCode::DamagedPackage;
    case Entry::Signed:
        break;
    }
    if (!TableFits(entry, size) || !FindEndBeforeTable(source, entry, extent.End)) return ResultCode::DamagedPackage;
    extent.CertificateOffset = static_cast<int32_t>(entry.Offset);
    extent.CertificateSize = static_cast<int32_t>(entry.Size);
    extent.CheckSumAt = static_cast<int32_t>(entry.CheckSumAt);
    extent.SecurityEntryAt = static_cast<int32_t>(entry.EntryAt);
    return ResultCode::Ok;
}

bool ImageHasSignature(std::span<const uint8_t> image)
{
    SecurityEntry entry;
    return ReadSecurityEntry(ImageSource{NoFile, image}, static_cast<int64_t>(image.size()), entry) != Entry::Unsigned;
}
