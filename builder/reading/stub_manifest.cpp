// Finding the applier's manifest among the stub's resources and its
// requested execution level; see stub_manifest.h.
#include "builder/reading/stub_manifest.h"

#include <cstring>
#include <string_view>

#include "package/signature_format.h"
#include "pe/pe_image.h"
#include "pe/pe_layout.h"

namespace {

using PeLayout::LoadLe16;
using PeLayout::LoadLe32;

constexpr uint32_t ResourceDirectory = 2;  // the data directory's index
constexpr uint32_t ManifestType = 24;  // RT_MANIFEST
constexpr uint32_t ManifestId = 1;     // CREATEPROCESS_MANIFEST_RESOURCE_ID
constexpr uint32_t DirectoryHeader = 16;
constexpr uint32_t DirectoryEntrySize = 8;
constexpr uint32_t DataEntrySize = 16;
constexpr uint32_t Subdirectory = 0x80000000;

// The element as src/app/applier.manifest writes it, and the same element
// asking for the invoker's rights, blanks taking the place of the longer
// value so that both are one length.
constexpr std::string_view AdminElement = R"(<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>)";
constexpr std::string_view UserElement = R"(<requestedExecutionLevel level="asInvoker"            uiAccess="false"/>)";
static_assert(AdminElement.size() == UserElement.size());
constexpr std::string_view ElementName = "requestedExecutionLevel";

std::string_view ElementOf(StubElevation elevation)
{
    return elevation == StubElevation::Admin ? AdminElement : UserElement;
}

// The entry of directory (an offset into the resources) with the id, or the
// first entry when id is 0; its OffsetToData field, or false.
bool EntryOf(std::span<const uint8_t> resources, uint32_t directory, uint32_t id, uint32_t& target)
{
    if (directory > resources.size() || resources.size() - directory < DirectoryHeader) return false;
    const uint8_t* header = resources.data() + directory;
    const uint32_t named = LoadLe16(header + 12);
    const uint32_t count = named + LoadLe16(header + 14);
    if ((resources.size() - directory - DirectoryHeader) / DirectoryEntrySize < count) return false;
    for (uint32_t i = id == 0 ? 0 : named; i < count; ++i) {
        const uint8_t* entry = header + DirectoryHeader + i * DirectoryEntrySize;
        if (id != 0 && LoadLe32(entry) != id) continue;
        target = LoadLe32(entry + 4);
        return true;
    }
    return false;
}

// The resource directory's bytes: data directory 2 of the optional header
// that ReadPeImage has found to read, placed by its sections.
bool ResourcesOf(std::span<const uint8_t> image, const PeImage& pe, std::span<const uint8_t>& resources)
{
    using namespace PeLayout;
    const uint32_t optional = LoadLe32(image.data() + DosNewHeaderOffset) + PeSignatureSize + CoffHeaderSize;
    const uint32_t optionalSize = LoadLe16(image.data() + optional - CoffHeaderSize + CoffOptionalHeaderSize);
    const uint32_t directories = pe.Mode == CodeMode::X64 ? Optional64Directories : Optional32Directories;
    const uint32_t at = directories + ResourceDirectory * 8;
    if (LoadLe32(image.data() + optional + directories - 4) <= ResourceDirectory || at + 8 > optionalSize)
        return false;
    const uint32_t size = LoadLe32(image.data() + optional + at + 4);
    uint32_t offset = 0;
    if (size == 0 || !OffsetOfRva(pe, LoadLe32(image.data() + optional + at), size, offset)) return false;
    resources = image.subspan(offset, size);
    return true;
}

// Where the manifest's bytes lie in the file: type 24, id 1, its first
// language.
bool FindManifest(std::span<const uint8_t> image, uint32_t& offset, uint32_t& size)
{
    PeImage pe;
    std::span<const uint8_t> resources;
    if (ReadPeImage(image, pe) != PeVerdict::Transformable || !ResourcesOf(image, pe, resources)) return false;
    uint32_t types = 0;
    uint32_t ids = 0;
    uint32_t data = 0;
    if (!EntryOf(resources, 0, ManifestType, types) || !(types & Subdirectory)) return false;
    if (!EntryOf(resources, types & ~Subdirectory, ManifestId, ids) || !(ids & Subdirectory)) return false;
    if (!EntryOf(resources, ids & ~Subdirectory, 0, data) || (data & Subdirectory)) return false;
    if (data > resources.size() || resources.size() - data < DataEntrySize) return false;
    size = LoadLe32(resources.data() + data + 4);
    return OffsetOfRva(pe, LoadLe32(resources.data() + data), size, offset);
}

size_t CountOf(std::string_view text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The manifest's one element and the level it asks for.
bool ReadLevel(std::span<const uint8_t> image, uint32_t& element, StubElevation& elevation, std::string& why)
{
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!FindManifest(image, offset, size)) {
        why = "it has no application manifest resource";
        return false;
    }
    const std::string_view manifest(reinterpret_cast<const char*>(image.data()) + offset, size);
    if (CountOf(manifest, ElementName) != 1) {
        why = "its manifest does not name one requested execution level";
        return false;
    }
    for (const StubElevation candidate : {StubElevation::Admin, StubElevation::User}) {
        const size_t at = manifest.find(ElementOf(candidate));
        if (at == std::string_view::npos) continue;
        element = offset + static_cast<uint32_t>(at);
        elevation = candidate;
        return true;
    }
    why = "its manifest's requested execution level is not written as this project's stubs write it";
    return false;
}

// The optional header's CheckSum, as the linker wrote it over the bare
// stub: 16-bit words added with their carries folded in, the field itself
// left out, plus the length. Kept right for the rewritten stub; a stub
// without one (0) keeps none.
void UpdateChecksum(std::span<uint8_t> image)
{
    const uint32_t field = LoadLe32(image.data() + PeLayout::DosNewHeaderOffset) + PeLayout::PeSignatureSize +
                           PeLayout::CoffHeaderSize + Signature::CheckSumOffset;
    if (LoadLe32(image.data() + field) == 0) return;
    uint64_t sum = 0;
    for (size_t at = 0; at < image.size(); at += 2) {
        if (at >= field && at < field + 4) continue;
        sum += image[at] | (at + 1 < image.size() ? image[at + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    PeLayout::StoreLe32(image.data() + field, static_cast<uint32_t>(sum + image.size()));
}

}  // namespace

const char* StubElevationName(StubElevation elevation)
{
    return elevation == StubElevation::Admin ? "admin" : "user";
}

const char* StubElevationLevel(StubElevation elevation)
{
    return elevation == StubElevation::Admin ? "requireAdministrator" : "asInvoker";
}

bool StubElevationOf(std::span<const uint8_t> image, StubElevation& elevation, std::string& why)
{
    uint32_t element = 0;
    return ReadLevel(image, element, elevation, why);
}

bool SetStubElevation(std::span<uint8_t> image, StubElevation elevation, std::string& why)
{
    uint32_t element = 0;
    StubElevation current = StubElevation::Admin;
    if (!ReadLevel(image, element, current, why)) return false;
    const std::string_view wanted = ElementOf(elevation);
    std::memcpy(image.data() + element, wanted.data(), wanted.size());
    UpdateChecksum(image);
    return true;
}
