// Finds the rva fields of the exception handlers' tables; see
// handler_tables.h.
#include "pe/handler_tables.h"

#include <algorithm>
#include <set>

#include "pe/pe_layout.h"

namespace {

using namespace PeLayout;

// UNWIND_INFO: flags in the first byte's high five bits, the count of
// unwind codes (two bytes each, an even number of them) in the third.
constexpr uint8_t UnwindHandlerFlags = 0x03;  // UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER
constexpr uint8_t UnwindChainFlag = 0x04;     // a RUNTIME_FUNCTION follows the codes
constexpr uint32_t UnwindHeaderSize = 4;

// FuncInfo of the C++ handlers: a magic number by revision, and a size
// that grows with it.
constexpr uint32_t FuncInfoMagicFirst = 0x19930520;
constexpr uint32_t FuncInfoMagicLast = 0x19930522;
constexpr uint32_t FuncInfoMaxState = 4;
constexpr uint32_t FuncInfoUnwindMap = 8;
constexpr uint32_t FuncInfoTryBlockCount = 12;
constexpr uint32_t FuncInfoTryBlockMap = 16;
constexpr uint32_t FuncInfoIpMapCount = 20;
constexpr uint32_t FuncInfoIpMap = 24;
constexpr uint32_t FuncInfoTypeList = 32;  // from the second revision
constexpr uint32_t UnwindMapEntrySize = 8;  // toState, action rva
constexpr uint32_t IpMapEntrySize = 8;      // ip rva, state
constexpr uint32_t TryBlockSize = 20;       // tryLow, tryHigh, catchHigh, nCatches, handler array rva
constexpr uint32_t TryBlockCatchCount = 12;
constexpr uint32_t TryBlockHandlers = 16;
constexpr uint32_t HandlerTypeSize = 20;  // adjectives, type rva, catch object, handler rva, frame
constexpr uint32_t HandlerTypeType = 4;
constexpr uint32_t HandlerTypeCode = 12;

struct Walk {
    std::span<const uint8_t> File;
    const PeImage& Image;
    const FieldTarget& TargetOf;
    const std::vector<ReferenceField>& Fixed;  // sorted
    std::vector<FileSpan> Closed;              // where no field of ours may lie
    std::set<uint32_t> Added;                  // offsets of the fields found here (4 bytes each)
    // Offsets of the words read as they are, which no field may take later:
    // the inverse reads them too, before it knows of such a field.
    std::set<uint32_t> Reads;
    std::vector<ReferenceField> Found;
    bool Failed = false;
};

bool MeetsFixed(const Walk& w, uint64_t start, uint64_t end)
{
    const uint64_t from = start >= 8 ? start - 8 : 0;
    auto it = std::lower_bound(w.Fixed.begin(), w.Fixed.end(), from,
                               [](const ReferenceField& f, uint64_t at) { return f.Offset < at; });
    for (; it != w.Fixed.end() && it->Offset < end; ++it)
        if (it->Offset + uint64_t(FieldSize(it->Kind)) > start) return true;
    return false;
}

// Whether a word of the set meets the bytes from start to end.
bool MeetsWord(const std::set<uint32_t>& words, uint64_t start, uint64_t end)
{
    const auto it = words.lower_bound(static_cast<uint32_t>(start >= 3 ? start - 3 : 0));
    return it != words.end() && *it < end;
}

// Bytes read as they are: in the file, and in no field.
bool Plain(const Walk& w, uint64_t start, uint64_t size)
{
    const uint64_t end = start + size;
    return end <= w.File.size() && !MeetsFixed(w, start, end) && !MeetsWord(w.Added, start, end);
}

// Bytes that may hold fields of ours: plain, and outside what is closed.
bool Open(const Walk& w, uint64_t start, uint64_t size)
{
    const uint64_t end = start + size;
    return Plain(w, start, size) && !MeetsWord(w.Reads, start, end) &&
           std::none_of(w.Closed.begin(), w.Closed.end(), [&](const FileSpan& s) { return Overlaps(s, {start, end}); });
}

// A word read as it is: in the file and in no field, and none later.
bool ReadPlain(Walk& w, uint64_t offset, uint32_t& value)
{
    if (!Plain(w, offset, 4)) return false;
    w.Reads.insert(static_cast<uint32_t>(offset));
    value = LoadLe32(w.File.data() + offset);
    return true;
}

// A count inside a structure whose bytes are plain.
uint32_t Count(Walk& w, uint64_t offset)
{
    uint32_t value = 0;
    return ReadPlain(w, offset, value) ? value : 0;
}

void Add(Walk& w, uint64_t offset)
{
    if (w.Fixed.size() + w.Found.size() >= MaxReferenceFields) {
        w.Failed = true;
        return;
    }
    w.Added.insert(static_cast<uint32_t>(offset));
    w.Found.push_back({static_cast<uint32_t>(offset), 0, ReferenceKind::Rva32});
}

// An rva at offset: a field's target, or plain bytes.
bool ReadRva(Walk& w, uint64_t offset, uint32_t& rva)
{
    if (offset + 4 > w.File.size()) return false;
    const ReferenceField field{static_cast<uint32_t>(offset), 0, ReferenceKind::Rva32};
    const auto fixed = std::lower_bound(w.Fixed.begin(), w.Fixed.end(), offset,
                                        [](const ReferenceField& f, uint64_t at) { return f.Offset < at; });
    const bool isField = w.Added.count(field.Offset) != 0 ||
                         (fixed != w.Fixed.end() && fixed->Offset == offset && fixed->Kind == ReferenceKind::Rva32);
    if (!isField) return ReadPlain(w, offset, rva);
    uint64_t target = 0;
    if (!w.TargetOf(field, target)) {
        w.Failed = true;
        return false;
    }
    rva = static_cast<uint32_t>(target);
    return target <= UINT32_MAX;
}

// Where a table of count entries lies, when its bytes may hold fields.
bool Table(const Walk& w, uint32_t rva, uint32_t count, uint32_t entrySize, uint32_t& offset)
{
    const uint64_t size = uint64_t(count) * entrySize;
    return count != 0 && size <= UINT32_MAX && OffsetOfRva(w.Image, rva, static_cast<uint32_t>(size), offset) &&
           Open(w, offset, size);
}

// Each entry's field at fieldAt; then, for each, what follows it.
template <typename Then>
void AddEntries(Walk& w, uint32_t rva, uint32_t count, uint32_t entrySize, std::initializer_list<uint32_t> fieldsAt,
                Then then)
{
    uint32_t table = 0;
    if (!Table(w, rva, count, entrySize, table)) return;
    for (uint32_t k = 0; k < count; ++k)
        for (const uint32_t at : fieldsAt) Add(w, uint64_t(table) + uint64_t(k) * entrySize + at);
    for (uint32_t k = 0; k < count && !w.Failed; ++k) then(uint64_t(table) + uint64_t(k) * entrySize);
}

void FollowTryBlock(Walk& w, uint64_t entry)
{
    uint32_t handlers = 0;
    if (!ReadRva(w, entry + TryBlockHandlers, handlers)) return;
    AddEntries(w, handlers, Count(w, entry + TryBlockCatchCount), HandlerTypeSize, {HandlerTypeType, HandlerTypeCode},
               [](uint64_t) {});
}

void FollowFuncInfo(Walk& w, uint32_t rva)
{
    uint32_t at = 0;
    uint32_t magic = 0;
    if (!OffsetOfRva(w.Image, rva, 4, at) || !ReadPlain(w, at, magic)) return;
    if (magic < FuncInfoMagicFirst || magic > FuncInfoMagicLast) return;
    const uint32_t size = 32 + 4 * (magic - FuncInfoMagicFirst);
    // Open but for the magic just read.
    if (!OffsetOfRva(w.Image, rva, size, at) || !Open(w, uint64_t(at) + 4, size - 4)) return;
    for (const uint32_t field : {FuncInfoUnwindMap, FuncInfoTryBlockMap, FuncInfoIpMap}) Add(w, uint64_t(at) + field);
    if (magic > FuncInfoMagicFirst) Add(w, uint64_t(at) + FuncInfoTypeList);
    uint32_t table = 0;
    const auto none = [](uint64_t) {};
    if (ReadRva(w, uint64_t(at) + FuncInfoUnwindMap, table))
        AddEntries(w, table, Count(w, uint64_t(at) + FuncInfoMaxState), UnwindMapEntrySize, {4}, none);
    if (ReadRva(w, uint64_t(at) + FuncInfoIpMap, table))
        AddEntries(w, table, Count(w, uint64_t(at) + FuncInfoIpMapCount), IpMapEntrySize, {0}, none);
    if (ReadRva(w, uint64_t(at) + FuncInfoTryBlockMap, table))
        AddEntries(w, table, Count(w, uint64_t(at) + FuncInfoTryBlockCount), TryBlockSize, {TryBlockHandlers},
                   [&](uint64_t entry) { FollowTryBlock(w, entry); });
}

// One function's unwind info: the chained function's rvas, or the
// handler's rva and the first word of its data, which for every handler
// we know of is an rva (the C++ handlers' FuncInfo, followed further).
void FollowUnwindInfo(Walk& w, uint32_t rva)
{
    uint32_t at = 0;
    uint32_t header = 0;
    if (!OffsetOfRva(w.Image, rva, UnwindHeaderSize, at) || !ReadPlain(w, at, header)) return;
    const uint8_t flags = (header & 0xFF) >> 3;
    const uint64_t codes = (header >> 16) & 0xFF;
    const uint64_t tail = uint64_t(at) + UnwindHeaderSize + 2 * ((codes + 1) & ~uint64_t(1));
    if ((flags & UnwindChainFlag) != 0) {
        if (!Open(w, tail, RuntimeFunctionSize)) return;
        for (uint32_t k = 0; k < RuntimeFunctionSize; k += 4) Add(w, tail + k);
        return;
    }
    // A shared unwind info was followed the first time: its fields are in place.
    if ((flags & UnwindHandlerFlags) == 0 || !Open(w, tail, 8)) return;
    Add(w, tail);
    Add(w, tail + 4);
    uint32_t data = 0;
    if (ReadRva(w, tail + 4, data)) FollowFuncInfo(w, data);
}

std::vector<FileSpan> ClosedSpans(const PeImage& image)
{
    std::vector<FileSpan> closed = TableSpans(image);
    // The sweep reads the code sections' bytes: they stay as they are.
    for (int i = 0; i < image.SectionCount; ++i) {
        const PeSection& s = image.Sections[static_cast<size_t>(i)];
        if (IsCodeSection(s)) closed.push_back({s.RawOffset, uint64_t(s.RawOffset) + s.RawSize});
    }
    return closed;
}

}  // namespace

bool AddHandlerTableFields(std::span<const uint8_t> file, const PeImage& image, const FieldTarget& targetOf,
                           std::vector<ReferenceField>& fields)
{
    if (image.Mode != CodeMode::X64 || image.Exceptions.Size == 0) return true;
    Walk w{file, image, targetOf, fields, ClosedSpans(image), {}, {}, {}, false};
    for (uint32_t at = 0; at < image.Exceptions.Size && !w.Failed; at += RuntimeFunctionSize) {
        uint32_t unwindInfo = 0;
        if (ReadRva(w, uint64_t(image.Exceptions.Offset) + at + 8, unwindInfo)) FollowUnwindInfo(w, unwindInfo);
    }
    if (w.Failed) return false;
    std::vector<ReferenceField> found = std::move(w.Found);
    fields.insert(fields.end(), found.begin(), found.end());
    std::sort(fields.begin(), fields.end(),
              [](const ReferenceField& a, const ReferenceField& b) { return a.Offset < b.Offset; });
    return true;
}
