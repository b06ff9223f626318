// Finds the reference fields of a PE image; see reference_scan.h.
#include "pe/reference_scan.h"

#include <algorithm>

#include "pe/handler_tables.h"
#include "pe/pe_layout.h"

namespace {

using namespace PeLayout;

bool InTables(const std::vector<FileSpan>& tables, const FileSpan& field)
{
    return std::any_of(tables.begin(), tables.end(), [&](const FileSpan& t) { return Overlaps(t, field); });
}

void AddRelocationFields(std::span<const uint8_t> file, const PeImage& image, const std::vector<FileSpan>& tables,
                         std::vector<ReferenceField>& fields)
{
    const bool x64 = image.Mode == CodeMode::X64;
    const ReferenceKind kind = x64 ? ReferenceKind::Abs64 : ReferenceKind::Abs32;
    const uint16_t wanted = x64 ? RelocDir64 : RelocHighLow;
    const uint8_t* bytes = file.data() + image.Relocations.Offset;
    // The table was read whole by ReadPeImage.
    for (uint32_t at = 0; at < image.Relocations.Size; at += LoadLe32(bytes + at + 4)) {
        const uint32_t page = LoadLe32(bytes + at);
        const uint32_t blockEnd = at + LoadLe32(bytes + at + 4);
        for (uint32_t e = at + RelocBlockHeader; e < blockEnd; e += 2) {
            const uint16_t entry = LoadLe16(bytes + e);
            uint32_t offset = 0;
            if (entry >> 12 != wanted || !OffsetOfRva(image, page + (entry & 0x0FFF), FieldSize(kind), offset)) continue;
            if (InTables(tables, {offset, uint64_t(offset) + FieldSize(kind)})) continue;
            fields.push_back({offset, 0, kind});
        }
    }
}

// False when the directory lies in the headers or the relocation table,
// which the inverse reads before it rewrites anything: rewritten, they
// would read otherwise there.
bool AddExceptionFields(const PeImage& image, std::vector<ReferenceField>& fields)
{
    const FileSpan directory{image.Exceptions.Offset, uint64_t(image.Exceptions.Offset) + image.Exceptions.Size};
    const FileSpan relocations{image.Relocations.Offset, uint64_t(image.Relocations.Offset) + image.Relocations.Size};
    if (Overlaps(directory, {0, image.HeadersEnd}) || (image.Relocations.Size != 0 && Overlaps(directory, relocations)))
        return false;
    for (uint32_t at = 0; at < image.Exceptions.Size; at += 4) fields.push_back({image.Exceptions.Offset + at, 0, ReferenceKind::Rva32});
    return true;
}

// Sorts the fixed fields and drops any that overlap one before it (two
// relocations of one place): each byte is rewritten at most once.
void KeepApart(std::vector<ReferenceField>& fields)
{
    std::stable_sort(fields.begin(), fields.end(),
                     [](const ReferenceField& a, const ReferenceField& b) { return a.Offset < b.Offset; });
    uint64_t end = 0;
    size_t kept = 0;
    for (const ReferenceField& f : fields) {
        if (f.Offset < end) continue;
        end = uint64_t(f.Offset) + FieldSize(f.Kind);
        fields[kept++] = f;
    }
    fields.resize(kept);
}

// Sweeps a code section from its first byte: an instruction is decoded
// from the bytes up to the next stretch to avoid, so that no byte the
// transform changes steers the sweep; what does not decode is passed one
// byte at a time, and a stretch to avoid is stepped over whole.
bool SweepSection(std::span<const uint8_t> file, const PeImage& image, const PeSection& section,
                  const std::vector<FileSpan>& avoid, std::vector<ReferenceField>& fields)
{
    const uint64_t start = section.RawOffset;
    const uint64_t end = start + std::min(section.RawSize, section.VirtualSize != 0 ? section.VirtualSize : section.RawSize);
    auto next = std::lower_bound(avoid.begin(), avoid.end(), start, [](const FileSpan& s, uint64_t at) { return s.End <= at; });
    for (uint64_t at = start; at < end;) {
        while (next != avoid.end() && next->End <= at) ++next;
        if (next != avoid.end() && next->Start <= at) {
            at = next->End;
            continue;
        }
        const uint64_t limit = next != avoid.end() ? std::min(end, next->Start) : end;
        const InstructionInfo info = DecodeInstruction(file.subspan(at, limit - at), image.Mode);
        if (info.Length == 0) {
            at += 1;
            continue;
        }
        if (info.Field != FieldKind::None) {
            if (fields.size() >= MaxReferenceFields) return false;
            const auto nextRva = static_cast<uint32_t>(section.VirtualAddress + (at - start) + info.Length);
            const auto kind = info.Field == FieldKind::Rel32 ? ReferenceKind::Rel32 : ReferenceKind::RipDisp32;
            fields.push_back({static_cast<uint32_t>(at + info.FieldOffset), nextRva, kind});
        }
        at += info.Length;
    }
    return true;
}

}  // namespace

std::vector<FileSpan> TableSpans(const PeImage& image)
{
    std::vector<FileSpan> spans{{0, image.HeadersEnd}};
    for (const PeRegion& r : {image.Relocations, image.Exceptions})
        if (r.Size != 0) spans.push_back({r.Offset, uint64_t(r.Offset) + r.Size});
    return spans;
}

bool FindReferenceFields(std::span<const uint8_t> file, const PeImage& image, uint8_t sets,
                         std::vector<ReferenceField>& fields, const FieldTarget& targetOf)
{
    fields.clear();
    const std::vector<FileSpan> tables = TableSpans(image);
    AddRelocationFields(file, image, tables, fields);
    if ((sets & ExceptionFields) != 0 && image.Exceptions.Size != 0 && !AddExceptionFields(image, fields))
        return false;
    KeepApart(fields);
    if (fields.size() > MaxReferenceFields) return false;

    std::vector<FileSpan> avoid = tables;
    for (const ReferenceField& f : fields) avoid.push_back({f.Offset, uint64_t(f.Offset) + FieldSize(f.Kind)});
    std::sort(avoid.begin(), avoid.end(), [](const FileSpan& a, const FileSpan& b) { return a.Start < b.Start; });
    // Merged, so that the sweep's stretches are ordered by their ends too.
    std::vector<FileSpan> merged;
    for (const FileSpan& s : avoid) {
        if (!merged.empty() && s.Start <= merged.back().End) {
            merged.back().End = std::max(merged.back().End, s.End);
        } else {
            merged.push_back(s);
        }
    }
    for (int i = 0; i < image.SectionCount; ++i) {
        const PeSection& section = image.Sections[static_cast<size_t>(i)];
        if (IsCodeSection(section) && !SweepSection(file, image, section, merged, fields)) return false;
    }
    // The sweep's fields lie between the fixed ones, section by section;
    // only code sections that share file bytes could make two overlap.
    std::sort(fields.begin(), fields.end(),
              [](const ReferenceField& a, const ReferenceField& b) { return a.Offset < b.Offset; });
    for (size_t i = 1; i < fields.size(); ++i)
        if (fields[i].Offset < uint64_t(fields[i - 1].Offset) + FieldSize(fields[i - 1].Kind)) return false;
    if ((sets & HandlerTableFields) == 0) return true;
    const FieldTarget asInFile = [&](const ReferenceField& f, uint64_t& target) {
        target = TargetOf(file, image, f);
        return true;
    };
    return AddHandlerTableFields(file, image, targetOf ? targetOf : asInFile, fields);
}

uint64_t TargetOf(std::span<const uint8_t> file, const PeImage& image, const ReferenceField& field)
{
    const uint8_t* p = file.data() + field.Offset;
    switch (field.Kind) {
    case ReferenceKind::Rel32:
    case ReferenceKind::RipDisp32: return static_cast<uint32_t>(field.NextRva + LoadLe32(p));
    case ReferenceKind::Abs32: return static_cast<uint32_t>(LoadLe32(p) - static_cast<uint32_t>(image.ImageBase));
    case ReferenceKind::Abs64: return LoadLe64(p) - image.ImageBase;
    case ReferenceKind::Rva32: return LoadLe32(p);
    }
    return 0;
}

void StoreTarget(uint8_t* p, const PeImage& image, const ReferenceField& field, uint64_t target)
{
    switch (field.Kind) {
    case ReferenceKind::Rel32:
    case ReferenceKind::RipDisp32: StoreLe32(p, static_cast<uint32_t>(target) - field.NextRva); return;
    case ReferenceKind::Abs32: StoreLe32(p, static_cast<uint32_t>(target) + static_cast<uint32_t>(image.ImageBase)); return;
    case ReferenceKind::Abs64: StoreLe64(p, target + image.ImageBase); return;
    case ReferenceKind::Rva32: StoreLe32(p, static_cast<uint32_t>(target)); return;
    }
}
