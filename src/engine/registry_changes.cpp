// The registry pass's action: checks the value that names the installed
// software, then runs the block's commands in order. Keys are only opened,
// never created. What each value held before it is set (or that it was not
// there) goes into the journal first, so that a rollback can put it back
// as it was, byte for byte.
#include "engine/registry_changes.h"

#include <windows.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/journal.h"
#include "package/registry_block.h"
#include "support/fault_seam.h"
#include "support/file_ops.h"
#include "support/handles_win32.h"
#include "support/wide_calls_win32.h"
#include "support/text.h"

namespace {

// Keys, value names and the package's text values are Big5; on the NT family
// they reach the system as UTF-16 by the package's own table, on 95/98/Me as
// the code page's bytes.
bool OpenKey(uint32_t rootKey, const std::string& subKey, REGSAM access, ScopedKey& key)
{
    if (OnNtFamily()) {
        return RegOpenKeyExW(RootKeyFromPackage(rootKey), WideFromText(subKey).c_str(), 0, access, key.Receive()) ==
               ERROR_SUCCESS;
    }
    return RegOpenKeyExA(RootKeyFromPackage(rootKey), subKey.c_str(), 0, access, key.Receive()) == ERROR_SUCCESS;
}

bool IsTextType(uint32_t type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Sets a value of the package: its text converted, other bytes as they are.
LONG SetPackageValue(HKEY key, const std::string& name, uint32_t type, const uint8_t* data, uint32_t length)
{
    if (!OnNtFamily()) return RegSetValueExA(key, name.c_str(), 0, type, data, length);
    const std::wstring wideName = WideFromText(name);
    if (!IsTextType(type)) return RegSetValueExW(key, wideName.c_str(), 0, type, data, length);
    const std::wstring text = WideFromText(std::string_view(reinterpret_cast<const char*>(data), length));
    return RegSetValueExW(key, wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

// Opens the header's key for reading as the current key, and checks that
// its value is there and not empty.
ResultCode CheckInstalled(const RegistryHeader& header, ScopedKey& current)
{
    if (!OpenKey(header.RootKey, header.SubKey, KEY_READ, current)) return ResultCode::InstallPathMissing;
    // Zero-filled, so that a value of no bytes reads as empty too.
    std::array<uint8_t, RegistryBufferSize> buffer{};
    DWORD size = RegistryBufferSize;
    const bool nt = OnNtFamily();
    const LONG status = nt ? RegQueryValueExW(current.Get(), WideFromText(header.ValueName).c_str(), nullptr, nullptr,
                                              buffer.data(), &size)
                           : RegQueryValueExA(current.Get(), header.ValueName.c_str(), nullptr, nullptr, buffer.data(),
                                              &size);
    // Empty: its first character (two bytes as UTF-16) is zero.
    if (status != ERROR_SUCCESS || (buffer[0] == 0 && (!nt || buffer[1] == 0))) return ResultCode::InstallPathMissing;
    return ResultCode::Ok;
}

// How a value's former bytes were read, and so are written back.
enum class ValueForm : uint32_t {
    Absent = 0,
    // Through the ANSI calls: text in the code page. What 95/98/Me keep (their
    // wide calls are stubs that fail), and what earlier records hold.
    CodePage = 1,
    // Through the wide calls: the type and bytes as the NT family keeps them.
    // Its ANSI calls convert text through the code page, which loses what the
    // page lacks and cuts an odd length.
    Raw = 2,
};

// A value as it stood before a block set it.
struct FormerValue {
    uint32_t RootKey = 0;
    std::string SubKey;
    std::string ValueName;
    ValueForm Form = ValueForm::Absent;
    uint32_t Type = 0;
    std::vector<uint8_t> Data;
};

// The calls of a form. Names are Big5, as the package holds them, and reach
// the wide calls by the package's own table.
LONG QueryValue(HKEY key, const std::string& name, ValueForm form, DWORD& type, uint8_t* data, DWORD& size)
{
    if (form == ValueForm::Raw)
        return RegQueryValueExW(key, WideFromText(name).c_str(), nullptr, &type, data, &size);
    return RegQueryValueExA(key, name.c_str(), nullptr, &type, data, &size);
}

LONG SetValue(HKEY key, const std::string& name, ValueForm form, uint32_t type, const std::vector<uint8_t>& data)
{
    const auto size = static_cast<DWORD>(data.size());
    // 95/98/Me refuse a string of no bytes given as no data, and take a
    // string's length from its text.
    static constexpr uint8_t NoText = 0;
    if (form != ValueForm::Raw)
        return RegSetValueExA(key, name.c_str(), 0, type, size > 0 ? data.data() : &NoText, size);
    // The wide call counts a zero character that follows a string's bytes
    // in memory as its end, which the value did not have: none follows.
    std::vector<uint8_t> followed = data;
    followed.insert(followed.end(), {0xFF, 0xFF, 0xFF});
    return RegSetValueExW(key, WideFromText(name).c_str(), 0, type, followed.data(), size);
}

// The key that values are set in: the header's until a command opens one.
struct CurrentKey {
    ScopedKey Key;
    uint32_t RootKey = 0;
    std::string SubKey;
};

void PutWord(std::string& text, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    AppendHex(text, bytes, 4);
}

void PutCounted(std::string& text, const uint8_t* bytes, size_t count)
{
    PutWord(text, static_cast<uint32_t>(count));
    AppendHex(text, bytes, count);
}

// One line of hex digits, so that no byte of a name or of the data can end
// the journal's line: root, subkey, value name, form, type, data.
std::string EncodeFormerValue(const FormerValue& value)
{
    std::string text;
    PutWord(text, value.RootKey);
    PutCounted(text, reinterpret_cast<const uint8_t*>(value.SubKey.data()), value.SubKey.size());
    PutCounted(text, reinterpret_cast<const uint8_t*>(value.ValueName.data()), value.ValueName.size());
    PutWord(text, static_cast<uint32_t>(value.Form));
    PutWord(text, value.Type);
    PutCounted(text, value.Data.data(), value.Data.size());
    return text;
}

// Reads the hex line back, from the front; false when it is cut short or
// not hex (a journal line that the kill cut is no item, but be sure).
class HexLine {
public:
    explicit HexLine(std::string_view text) : text_(text) {}
    bool Bytes(uint8_t* out, size_t count)
    {
        if (text_.size() < 2 * count) return false;
        for (size_t i = 0; i < count; ++i) {
            const int high = Digit(text_[2 * i]);
            const int low = Digit(text_[2 * i + 1]);
            if (high < 0 || low < 0) return false;
            out[i] = static_cast<uint8_t>(high << 4 | low);
        }
        text_.remove_prefix(2 * count);
        return true;
    }
    bool Word(uint32_t& value)
    {
        uint8_t bytes[4];
        if (!Bytes(bytes, 4)) return false;
        value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        return true;
    }
    template <typename Container>
    bool Counted(Container& out)
    {
        uint32_t count = 0;
        if (!Word(count) || count > text_.size() / 2) return false;
        out.resize(count);
        return Bytes(reinterpret_cast<uint8_t*>(out.data()), count);
    }
    bool Empty() const { return text_.empty(); }

private:
    static int Digit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    std::string_view text_;
};

bool DecodeFormerValue(std::string_view text, FormerValue& value)
{
    HexLine line(text);
    uint32_t form = 0;
    return line.Word(value.RootKey) && line.Counted(value.SubKey) && line.Counted(value.ValueName) &&
           line.Word(form) && form <= static_cast<uint32_t>(ValueForm::Raw) &&
           (value.Form = static_cast<ValueForm>(form), line.Word(value.Type)) && line.Counted(value.Data) &&
           line.Empty();
}

// What the value named holds now in the current key, as the system keeps it.
FormerValue ReadFormerValue(const CurrentKey& current, const std::string& valueName)
{
    FormerValue value{.RootKey = current.RootKey, .SubKey = current.SubKey, .ValueName = valueName};
    const ValueForm form = OnNtFamily() ? ValueForm::Raw : ValueForm::CodePage;
    DWORD type = 0;
    DWORD size = 0;
    LONG status = QueryValue(current.Key.Get(), valueName, form, type, nullptr, size);
    // Another program may make it larger between the two calls.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        value.Data.resize(size);
        status = QueryValue(current.Key.Get(), valueName, form, type, value.Data.data(), size);
        if (status == ERROR_SUCCESS) {
            value.Data.resize(size);
            value.Form = form;
            value.Type = type;
            break;
        }
    }
    return value;
}

ResultCode CarryOut(ApplyRun& run, int folderIndex, const RegistryCommand& command, CurrentKey& current)
{
    if (command.Code == RegistryCommandCode::OpenKey) {
        ScopedKey opened;
        if (!OpenKey(command.RootKey, command.SubKey, KEY_ALL_ACCESS, opened)) return ResultCode::RegistryDenied;
        current.Key = std::move(opened);
        current.RootKey = command.RootKey;
        current.SubKey = command.SubKey;
        return ResultCode::Ok;
    }
    // A value whose former state the journal does not hold could not be put
    // back: it is not set.
    if (!JournalValue(run, folderIndex, EncodeFormerValue(ReadFormerValue(current, command.ValueName)))) {
        return ResultCode::DiskFull;
    }
    if (!BeforeStateChange() || SetPackageValue(current.Key.Get(), command.ValueName, command.Type,
                                                command.Data.data(), command.Length) != ERROR_SUCCESS) {
        return ResultCode::RegistryDenied;
    }
    return ResultCode::Ok;
}

// How far a walk of a block goes: its bytes only; also every check the
// registry pass makes before it writes (the installed value, each key
// opened for all access, a key to set values in); or the whole block.
enum class BlockWalk { Read, Probe, Apply };

// A value set in the header's key, which is opened for reading only, fails
// in the registry pass: the probe fails it too.
ResultCode ProbeCommand(const RegistryCommand& command, CurrentKey& current, bool& writable)
{
    if (command.Code == RegistryCommandCode::OpenKey) {
        ScopedKey opened;
        if (!OpenKey(command.RootKey, command.SubKey, KEY_ALL_ACCESS, opened)) return ResultCode::RegistryDenied;
        current.Key = std::move(opened);
        writable = true;
        return ResultCode::Ok;
    }
    return writable ? ResultCode::Ok : ResultCode::RegistryDenied;
}

// Walks the block's header and commands from BodyStart, as far as walk says.
// The commands must end exactly where the block's Length says: otherwise
// the walk of the section and this one disagree about where records begin,
// and padding, or the next record, would be taken for commands.
ResultCode RunRegistryBlock(ApplyRun& run, int folderIndex, BlockWalk walk)
{
    // The reader has checked that the block lies within the payload.
    const int32_t blockEnd = run.Entry.BodyStart + run.Entry.BodyLength;
    // A reader of its own: the section's walk goes on behind the block.
    PayloadReader reader = run.Reader;
    SeekPayload(reader, run.Entry.BodyStart);

    RegistryHeader header;
    if (!ReadRegistryHeader(reader, header)) return ResultCode::DamagedPackage;
    // Until the first command that opens a key, the header's key is current.
    CurrentKey current{.RootKey = header.RootKey, .SubKey = header.SubKey};
    bool writable = false;
    if (walk != BlockWalk::Read) {
        const ResultCode checked = CheckInstalled(header, current.Key);
        if (checked != ResultCode::Ok) return checked;
    }
    RegistryCommand command;
    for (;;) {
        switch (ReadRegistryCommand(reader, blockEnd, command)) {
        case RegistryStep::End: return ResultCode::Ok;
        case RegistryStep::Damaged: return ResultCode::DamagedPackage;
        case RegistryStep::Command: break;
        }
        ResultCode result = ResultCode::Ok;
        if (walk == BlockWalk::Probe) result = ProbeCommand(command, current, writable);
        if (walk == BlockWalk::Apply) result = CarryOut(run, folderIndex, command, current);
        if (result != ResultCode::Ok) return result;
    }
}

}  // namespace

ResultCode ApplyRegistryBlock(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (kind != EntryKind::RegistryBlock) return ResultCode::Ok;
    return RunRegistryBlock(run, folderIndex, BlockWalk::Apply);
}

ResultCode CheckRegistryBlock(ApplyRun& run)
{
    // Damage first: a damaged block is the package's fault, whatever the
    // registry holds.
    ResultCode result = RunRegistryBlock(run, 0, BlockWalk::Read);
    if (result == ResultCode::Ok) result = RunRegistryBlock(run, 0, BlockWalk::Probe);
    return result;
}

bool RestoreFormerValue(std::string_view record)
{
    FormerValue value;
    if (!DecodeFormerValue(record, value)) return false;
    ScopedKey key;
    if (!OpenKey(value.RootKey, value.SubKey, KEY_SET_VALUE, key) || !BeforeStateChange()) return false;
    if (value.Form == ValueForm::Absent) {
        const LONG status = OnNtFamily() ? RegDeleteValueW(key.Get(), WideFromText(value.ValueName).c_str())
                                         : RegDeleteValueA(key.Get(), value.ValueName.c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    return SetValue(key.Get(), value.ValueName, value.Form, value.Type, value.Data) == ERROR_SUCCESS;
}

void RestoreJournaledValues(const ApplyRun& run)
{
    for (int i = run.LastFolderIndex; i >= 0; --i) {
        const std::string& journalPath = run.Folders[i].JournalPath;
        if (journalPath.empty()) continue;
        // The run's own journal, which it keeps; one that does not read has
        // no values to give back.
        std::string text;
        if (!ReadJournalText(journalPath, text)) continue;
        const std::vector<std::string> values = ParseJournal(text).FormerValues;
        for (size_t k = values.size(); k-- > 0;) (void)RestoreFormerValue(values[k]);
    }
}
