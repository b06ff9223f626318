// Rendering of a read package: header, text blocks, folder record, entries
// with their variants, and registry blocks decoded command by command.
#include "builder/inspecting/package_inspect.h"

#include <algorithm>
#include <cstdio>

#include "builder/names/counted_text.h"
#include "builder/names/json_text.h"
#include "builder/names/name_conversion.h"
#include "builder/writing/record_writer.h"
#include "builder/inspecting/registry_export.h"
#include "builder/names/registry_names.h"
#include "package/container_format.h"
#include "package/entry_reader.h"

namespace {

// Big5 text as UTF-8 for display; bytes that do not convert as \xNN.
std::string Readable(const std::string& big5)
{
    // The conversion is all or nothing: one bad byte sends the whole text down the fallback, where
    // even its valid Big5 characters come out as escapes.
    std::string utf8;
    if (Big5ToUtf8(big5, utf8)) return utf8;
    std::string shown;
    for (const char c : big5) {
        // The cast keeps bytes from 0x80 up positive where char is signed; without it the range
        // test and %02X would work on a negative number. Only 0x20 to 0x7E pass as they are, so a
        // line feed becomes \x0A.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

// A package name (Big5, "\\" between folders) as the builder prints paths:
// UTF-8 with "/" between folders.
std::string ShownName(const std::string& big5)
{
    std::string utf8;
    if (!Big5ToUtf8(big5, utf8)) return Readable(big5);
    // The separators are replaced after the conversion because the second byte of a Big5 character
    // can itself be 0x5C, the code of the backslash. In UTF-8 that byte only ever stands for a
    // real backslash.
    for (char& c : utf8) {
        if (c == '\\') c = '/';
    }
    return utf8;
}

// Always ten characters, zero-padded; HeaderText relies on this width when it cuts the text down
// to its last two digits.
std::string Hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The date is in the high 16 bits, the time in the low 16, with seconds in steps of two.
// 0x5A216C2F splits into 0x5A21 (45, 1, 1) and 0x6C2F (13, 33, 15) and gives 2025-01-01 13:33:30.
// The fields are printed as stored, without a check that they form a real date.
std::string DosTimeText(uint32_t value)
{
    // Zero stands for no time at all; decoded, it would show as month 0 and day 0 of 1980.
    if (value == 0) return "none";
    const unsigned date = value >> 16;
    const unsigned time = value & 0xFFFF;
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

// The word for an entry in the JSON output. The kind is a plain byte, so a value outside the known
// ones has to get a word too. RemovedFile reads "retired", the same word the text output and the
// totals use.
const char* KindName(uint8_t kind)
{
    switch (static_cast<EntryKind>(kind)) {
    case EntryKind::PatchedFile:
        return "patched";
    case EntryKind::AddedFile:
        return "added";
    case EntryKind::RemovedFile:
        return "retired";
    case EntryKind::RegistryBlock:
        return "registry";
    default:
        return "unknown";
    }
}

// The switch has no default; the return after it catches a value that none of the cases names.
const char* FolderKindName(FolderKind kind)
{
    switch (kind) {
    case FolderKind::UserFolder: return "user";
    case FolderKind::RegistryValue: return "registry";
    case FolderKind::WindowsFolder: return "windows";
    case FolderKind::SystemFolder: return "system";
    }
    return "unknown";
}

// Turns the 0x01 breaks into line feeds while the text is still Big5. No Big5 character has 0x01
// as its second byte, so none is cut in two. If the text then fails to convert, Readable writes
// each line feed as \x0A and the result is a single line.
std::string DescriptionLines(const std::string& description)
{
    std::string lines = description;
    for (char& c : lines) {
        if (c == '\x01') c = '\n';
    }
    return Readable(lines);
}

std::string RegistryRoot(uint32_t root)
{
    return RootKeyName(root);
}

// Sums over all entries, gathered once by TotalsOf and shown by both the text and the JSON output.
// Byte counts are 64 bits wide because they add up the sizes of many files.
struct Totals {
    int Patched = 0;
    int Variants = 0;
    int Added = 0;
    int Retired = 0;
    int RegistryBlocks = 0;
    int64_t PatchedBefore = 0;  // each patched file as its newest accepted old version holds it
    int64_t PatchedAfter = 0;
    int64_t AddedBytes = 0;
    std::vector<std::string> RequiredKeys;  // opened by the blocks, never created: must exist
};

// One pass over the entries. An entry of an unknown kind adds to none of the sums, so they can
// come to less than the number of entries.
Totals TotalsOf(const PackageContents& c)
{
    Totals t;
    for (const PackageEntry& entry : c.Entries) {
        const CurrentEntry& f = entry.Fields;
        switch (static_cast<EntryKind>(entry.Kind)) {
        case EntryKind::PatchedFile:
            ++t.Patched;
            t.Variants += f.VariantCount;
            // Only the last variant counts, so that each file is summed once: variants of 100 and
            // 120 bytes leading to a new file of 130 add 120 before and 130 after. The test keeps
            // the index from becoming -1 when there is no variant.
            if (f.VariantCount > 0) t.PatchedBefore += f.Variants[f.VariantCount - 1].SourceSize;
            t.PatchedAfter += f.NewSize;
            break;
        case EntryKind::AddedFile:
            ++t.Added;
            t.AddedBytes += f.AddedSize;
            break;
        case EntryKind::RemovedFile:
            ++t.Retired;
            break;
        case EntryKind::RegistryBlock:
            ++t.RegistryBlocks;
            for (const RegistryItem& item : entry.RegistryItems) {
                // Only keys that a block opens are collected; the key named by a Check item is
                // shown with its block, not in this list.
                if (item.Kind != RegistryItem::OpenKey) continue;
                const std::string key = RegistryRoot(item.Root) + "\\" + Readable(item.Key);
                // A key opened by several blocks is listed once, at the place where it was first
                // seen. The comparison is exact, so spellings that differ in case stay separate.
                if (std::find(t.RequiredKeys.begin(), t.RequiredKeys.end(), key) == t.RequiredKeys.end())
                    t.RequiredKeys.push_back(key);
            }
            break;
        default:
            break;
        }
    }
    return t;
}

// The rights the upgrade asks Windows for, with the manifest's own word.
std::string ElevationLine(const PackageContents& c)
{
    if (c.Elevation == "admin") return "admin (requireAdministrator: it runs with administrator rights)";
    if (c.Elevation == "user") return "user (asInvoker: it runs with the rights of whoever starts it)";
    return "unknown: " + c.ElevationProblem;
}

// The order of the tests matters: signer, digest and timestamp are shown only once the signature
// is known to be present and without a problem.
std::string SignatureLine(const SignatureInfo& s)
{
    if (!s.Signed) return "none";
    if (!s.Problem.empty()) return "damaged: " + s.Problem;
    return "signed by " + (s.Signer.empty() ? std::string("an unnamed signer") : s.Signer) + " (" + s.Digest + "), " +
           (s.Timestamped ? "timestamped" : "no timestamp");
}

// One line of text per call, each ending with a newline.
void AddLine(std::string& out, const std::string& text)
{
    out += text + "\n";
}

// The byte count is that of the stored Big5 text, not of the UTF-8 lines printed below it.
void DescriptionText(const PackageContents& c, std::string& out)
{
    AddLine(out, "description:     " + Counted(c.Description.size(), "byte"));
    if (c.Description.empty()) return;
    std::string text = DescriptionLines(c.Description);
    size_t start = 0;
    // Running while start <= size, not <, prints the last line even when it is empty. "a\nb" gives
    // "a" and "b"; "a\n" gives "a" and an empty line, since start is then 2, equal to the size.
    // After the last line start is size + 1, which ends the loop.
    for (size_t end = text.find('\n'); start <= text.size(); end = text.find('\n', start)) {
        if (end == std::string::npos) end = text.size();
        AddLine(out, "  | " + text.substr(start, end - start));
        start = end + 1;
    }
}

// The first line of a description as the loader leaves it (0x01 breaks).
std::string FirstLine(const std::string& description)
{
    // The cut is made before the conversion, so a byte further on that does not convert cannot
    // turn the first line into escapes. Without a break, find returns npos and substr takes the
    // whole text.
    return DescriptionLines(description.substr(0, description.find('\x01')));
}

// What the extension area carries: the publisher, its link, the title and
// the whole description by its length and first line.
void ExtensionText(const PackageContents& c, std::string& out)
{
    // Each field gets a line only when it is set, so a package without an extension prints nothing
    // here. The link is written as it is, while the other texts go through the Big5 conversion.
    const PackageExtension& e = c.Extension;
    if (!e.Publisher.empty()) AddLine(out, "publisher:       " + Readable(e.Publisher));
    if (!e.PublisherLink.empty()) AddLine(out, "publisher link:  " + e.PublisherLink);
    if (!e.Title.empty()) AddLine(out, "title:           " + Readable(e.Title));
    if (!e.Description.empty())
        AddLine(out, "whole description: " + Counted(e.Description.size(), "byte") +
                         " in the extension area, text block 2 holds the first part; first line: \"" +
                         FirstLine(e.Description) + "\"");
}

// Empty text becomes a bare null rather than an empty JSON string, so a reader of the JSON can
// tell a missing field from a present one.
std::string JsonTextOrNull(const std::string& big5)
{
    return big5.empty() ? "null" : JsonString(Readable(big5));
}

// The wording for people; MethodKey gives the short word for the JSON. In both, Stored leaves the
// switch to share the final return, which also answers for a value that has no case.
std::string MethodName(PayloadMethod method)
{
    switch (method) {
    case PayloadMethod::Lzma: return "lzma (.xz stream)";
    case PayloadMethod::Deflate: return "raw deflate";
    case PayloadMethod::Stored: break;
    }
    return "stored";
}

const char* MethodKey(PayloadMethod method)
{
    switch (method) {
    case PayloadMethod::Lzma: return "lzma";
    case PayloadMethod::Deflate: return "deflate";
    case PayloadMethod::Stored: break;
    }
    return "stored";
}

// The header, the text blocks, the folder record and the signature.
void HeaderText(const PackageContents& c, const SignatureInfo& signature, std::string& out)
{
    AddLine(out, "package size:    " + Counted(c.FileSize, "byte"));
    AddLine(out, "payload area:    " + Counted(c.AreaSize, "byte") + ", " + MethodName(c.Header.Method()));
    AddLine(out, "payload:         " + Counted(c.PayloadSize, "byte"));
    // The flags are a single byte, so only the last two of Hex32's ten characters are kept: a byte
    // of 3 gives "0x00000003" and is shown as "03".
    AddLine(out, "header flags:    " + Hex32(c.Header.Bytes[Container::FlagsOffset]).substr(8));
    AddLine(out, "text block 1:    " + Counted(c.TextBlock1.size(), "byte") + ": \"" + Readable(c.TextBlock1) + "\"");
    DescriptionText(c, out);
    ExtensionText(c, out);
    std::string folder = std::string("folder:          ") + FolderKindName(c.Folder.Kind);
    // Root key, subkey and value name are shown only for a folder that is looked up in the
    // registry; the other kinds are described by their word alone.
    if (c.Folder.Kind == FolderKind::RegistryValue)
        folder += " " + RegistryRoot(c.Folder.RootKey) + "\\" + Readable(c.Folder.SubKey) + " : \"" +
                  Readable(c.Folder.ValueName) + "\"";
    AddLine(out, folder);
    AddLine(out, "backup folder:   " + Readable(c.BackupFolderName));
    AddLine(out, "stub:            " + c.StubArch);
    AddLine(out, "elevation:       " + ElevationLine(c));
    AddLine(out, "signature:       " + SignatureLine(signature));
    // Coverage is reported only for a signature that could be read. The leading blanks take the
    // place of a label and line the text up with the values above.
    if (signature.Signed && signature.Problem.empty())
        AddLine(out, std::string("                 covers the whole package: ") +
                         (signature.CoversPackage ? "yes" : "no, the file changed after it was signed"));
}

// The key list comes last and its heading is left out when there are no keys.
void TotalsText(const Totals& t, std::string& out)
{
    AddLine(out, "totals:          " + std::to_string(t.Patched) + " patched (" + Counted(t.Variants, "variant") +
                     "), " + std::to_string(t.Added) + " added, " + std::to_string(t.Retired) + " retired, " +
                     Counted(t.RegistryBlocks, "registry block"));
    AddLine(out, "patched bytes:   " + std::to_string(t.PatchedBefore) + " before (newest old version), " +
                     std::to_string(t.PatchedAfter) + " after");
    AddLine(out, "added bytes:     " + std::to_string(t.AddedBytes));
    if (t.RequiredKeys.empty()) return;
    AddLine(out, "registry keys that must exist (the applier opens, never creates them):");
    for (const std::string& key : t.RequiredKeys) AddLine(out, "  " + key);
}

// What a variant's flags say of the reference transform, in words.
std::string TransformNote(uint8_t decoderFlags)
{
    // The other two flags only refine this one: when it is not set they are ignored and nothing is
    // added to the variant's line.
    if ((decoderFlags & ReferenceTransformFlag) == 0) return "";
    if ((decoderFlags & ReferenceHandlerTablesFlag) != 0)
        return (decoderFlags & ReferenceExceptionsFlag) != 0
                   ? "; between transformed forms (with exception fields and handler tables)"
                   : "; between transformed forms (with handler tables)";
    return (decoderFlags & ReferenceExceptionsFlag) != 0 ? "; between transformed forms (with exception fields)"
                                                          : "; between transformed forms";
}

// One patched file: its names, the new file's data, the window if there is one, then a line for
// each variant.
void PatchedText(const CurrentEntry& f, std::string& out)
{
    // Each word brings its own leading blank, so the list can be put straight after ", flags"; an
    // empty string means that no flag is set and the whole part is dropped.
    std::string flags;
    if (f.EntryFlags & HasWindowsFlag) flags += " windows";
    if (f.EntryFlags & OptionalFlag) flags += " optional";
    if (f.EntryFlags & QuietFlag) flags += " quiet";
    std::string moved;
    for (int i = 0; i < f.VariantCount; ++i) {
        // A later variant overwrites an earlier one, so the heading names the last source whose
        // name differs from the file's own. For c.txt with variants from a.txt and b.txt it shows
        // "(from b.txt)"; the variant lines below still give each source.
        if (f.Variants[i].SourceName != f.Name) moved = " (from " + ShownName(f.Variants[i].SourceName) + ")";
    }
    AddLine(out, "  patched  " + ShownName(f.Name) + moved);
    AddLine(out, "    new: size " + std::to_string(f.NewSize) + ", crc " + Hex32(f.NewCrc) + ", time " +
                     DosTimeText(f.NewTime) + (flags.empty() ? "" : ", flags" + flags));
    // The text shows the window as start+length and only when the flag is set; PatchedJson writes
    // the numbers in either case, and each variant's own window as well.
    if (f.EntryFlags & HasWindowsFlag)
        AddLine(out, "    window: " + std::to_string(f.Window.Start) + "+" + std::to_string(f.Window.Length));
    for (int i = 0; i < f.VariantCount; ++i) {
        const SourceVariant& v = f.Variants[i];
        std::string streams;
        for (int k = 0; k < StreamCount; ++k) streams += (k ? " " : "") + std::to_string(v.StreamLength[k]);
        // Variants are numbered from 1 for people; in the JSON their place in the array, from 0,
        // is all that tells them apart.
        AddLine(out, "    variant " + std::to_string(i + 1) + ": source \"" + ShownName(v.SourceName) + "\" size " +
                         std::to_string(v.SourceSize) + ", crc " + Hex32(v.SourceCrc) + "; streams " + streams +
                         "; group " + std::to_string(v.GroupSize) + ", flags " + std::to_string(v.DecoderFlags) +
                         ", run piece " + std::to_string(v.RunPieceSize) + TransformNote(v.DecoderFlags));
    }
}

// The items are printed in the order of the block, which carries meaning: a value line does not
// name its key, so it belongs to the nearest [key] line above it.
void RegistryText(const PackageEntry& entry, std::string& out)
{
    AddLine(out, "  registry block (" + Counted(entry.Registry.size(), "byte") + ")");
    for (const RegistryItem& item : entry.RegistryItems) {
        switch (item.Kind) {
        case RegistryItem::Check:
            AddLine(out, "    requires " + RegistryRoot(item.Root) + "\\" + Readable(item.Key) + " : \"" +
                             Readable(item.Name) + "\"");
            break;
        case RegistryItem::OpenKey:
            AddLine(out, "    [" + RegistryRoot(item.Root) + "\\" + Readable(item.Key) + "]");
            break;
        case RegistryItem::SetValue:
            AddLine(out, "    " + RegistryValueLine(item));
            break;
        // A normal end is not worth a line here; only a block without one is reported. The JSON
        // output lists both.
        case RegistryItem::End:
            break;
        case RegistryItem::Damaged:
            AddLine(out, "    (damaged: the block does not end with its end command)");
            break;
        }
    }
}

// An entry of an unknown kind prints nothing, although InspectText has counted it in its "entries"
// line. EntryJson does give it an object.
void EntryText(const PackageEntry& entry, std::string& out)
{
    const CurrentEntry& f = entry.Fields;
    switch (static_cast<EntryKind>(entry.Kind)) {
    case EntryKind::PatchedFile:
        PatchedText(f, out);
        break;
    case EntryKind::AddedFile:
        AddLine(out, "  added    " + ShownName(f.Name) + "  (" + Counted(f.AddedSize, "byte") + ", time " +
                         DosTimeText(f.AddedTime) + ")");
        break;
    case EntryKind::RemovedFile:
        AddLine(out, "  retired  " + ShownName(f.Name));
        break;
    case EntryKind::RegistryBlock:
        RegistryText(entry, out);
        break;
    default:
        break;
    }
}

// The header fields of the JSON object, up to "requiredKeys".
void HeaderJson(const PackageContents& c, const SignatureInfo& signature, const Totals& t, std::string& out)
{
    out += "  \"packageSize\": " + std::to_string(c.FileSize) + ",\n";
    out += "  \"payloadAreaSize\": " + std::to_string(c.AreaSize) + ",\n";
    out += "  \"payloadSize\": " + std::to_string(c.PayloadSize) + ",\n";
    out += std::string("  \"compressed\": ") + (c.Header.Compressed() ? "true" : "false") + ",\n";
    out += std::string("  \"payload_method\": \"") + MethodKey(c.Header.Method()) + "\",\n";
    out += "  \"headerFlags\": " + std::to_string(c.Header.Bytes[Container::FlagsOffset]) + ",\n";
    out += "  \"textBlock1\": " + JsonString(Readable(c.TextBlock1)) + ",\n";
    out += "  \"description\": " + JsonString(DescriptionLines(c.Description)) + ",\n";
    const PackageExtension& e = c.Extension;
    out += "  \"publisher\": " + JsonTextOrNull(e.Publisher) + ",\n";
    // Wrapping null in std::string gives both arms of the conditional one type and lets the
    // surrounding literals be joined with +.
    out += "  \"publisherUrl\": " + (e.PublisherLink.empty() ? std::string("null") : JsonString(e.PublisherLink)) +
           ",\n";
    out += "  \"title\": " + JsonTextOrNull(e.Title) + ",\n";
    // The object holds just the length in Big5 bytes and the first line, not the description
    // itself; it is null when the extension carries none.
    out += "  \"wholeDescription\": " +
           (e.Description.empty() ? std::string("null")
                                  : "{\"bytes\": " + std::to_string(e.Description.size()) +
                                        ", \"firstLine\": " + JsonString(FirstLine(e.Description)) + "}") +
           ",\n";
    out += "  \"folder\": {\"kind\": " + JsonString(FolderKindName(c.Folder.Kind)) + ", \"flags\": " +
           std::to_string(c.Folder.Flags);
    // These three members exist only for a folder found through the registry, so a reader has to
    // look at "kind" first.
    if (c.Folder.Kind == FolderKind::RegistryValue)
        out += ", \"root\": " + JsonString(RegistryRoot(c.Folder.RootKey)) +
               ", \"key\": " + JsonString(Readable(c.Folder.SubKey)) +
               ", \"value\": " + JsonString(Readable(c.Folder.ValueName));
    out += "},\n";
    out += "  \"backupFolder\": " + JsonString(Readable(c.BackupFolderName)) + ",\n";
    out += "  \"stub\": " + JsonString(c.StubArch) + ",\n";
    // Only the word is given here; the reason for an unknown elevation appears in the text output
    // alone.
    out += "  \"elevation\": " + JsonString(c.Elevation) + ",\n";
    out += "  \"signature\": " + SignatureJson(signature) + ",\n";
    out += "  \"totals\": {\"patched\": " + std::to_string(t.Patched) + ", \"variants\": " + std::to_string(t.Variants) +
           ", \"added\": " + std::to_string(t.Added) + ", \"retired\": " + std::to_string(t.Retired) +
           ", \"registryBlocks\": " + std::to_string(t.RegistryBlocks) + ", \"patchedBytesBefore\": " +
           std::to_string(t.PatchedBefore) + ", \"patchedBytesAfter\": " + std::to_string(t.PatchedAfter) +
           ", \"addedBytes\": " + std::to_string(t.AddedBytes) + "},\n";
}

// Continues the object that EntryJson has opened with "kind", hence the leading comma, and closes
// it at the end. CRCs are written as hex strings, sizes and flags as numbers.
void PatchedJson(const CurrentEntry& f, std::string& out)
{
    out += ", \"name\": " + JsonString(ShownName(f.Name)) + ", \"newSize\": " + std::to_string(f.NewSize) +
           ", \"newCrc\": " + JsonString(Hex32(f.NewCrc)) + ", \"newTime\": " + JsonString(DosTimeText(f.NewTime)) +
           ", \"flags\": " + std::to_string(f.EntryFlags) + ", \"optional\": " +
           (f.EntryFlags & OptionalFlag ? "true" : "false") + ", \"quiet\": " +
           (f.EntryFlags & QuietFlag ? "true" : "false") + ", \"window\": [" + std::to_string(f.Window.Start) + ", " +
           std::to_string(f.Window.Length) + "], \"variants\": [";
    for (int i = 0; i < f.VariantCount; ++i) {
        const SourceVariant& v = f.Variants[i];
        // The separator goes before each element, the first getting only the line break, so no
        // comma is left behind the last one.
        out += i == 0 ? "\n" : ",\n";
        out += "      {\"sourceName\": " + JsonString(ShownName(v.SourceName)) + ", \"sourceSize\": " +
               std::to_string(v.SourceSize) + ", \"sourceCrc\": " + JsonString(Hex32(v.SourceCrc)) +
               ", \"streamLengths\": [";
        for (int k = 0; k < StreamCount; ++k) out += (k ? ", " : "") + std::to_string(v.StreamLength[k]);
        out += "], \"groupSize\": " + std::to_string(v.GroupSize) + ", \"decoderFlags\": " +
               std::to_string(v.DecoderFlags) + ", \"runPieceSize\": " + std::to_string(v.RunPieceSize) +
               ", \"window\": [" + std::to_string(v.Window.Start) + ", " + std::to_string(v.Window.Length) + "]}";
    }
    // Without variants the array closes on the same line, as "variants": []}.
    out += f.VariantCount > 0 ? "\n    ]}" : "]}";
}

// Returns the item without a comma or line break after it; RegistryJson puts the separators in.
// The member name tells the kind of item: requires, openKey, setValue, end or damaged.
std::string RegistryItemJson(const RegistryItem& item)
{
    switch (item.Kind) {
    case RegistryItem::Check:
        return "      {\"requires\": " + JsonString(RegistryRoot(item.Root) + "\\" + Readable(item.Key)) +
               ", \"value\": " + JsonString(Readable(item.Name)) + "}";
    case RegistryItem::OpenKey:
        return "      {\"openKey\": " + JsonString(RegistryRoot(item.Root) + "\\" + Readable(item.Key)) + "}";
    case RegistryItem::SetValue:
        // "type" is the registry type as a number, and "line" the same value in regedit's
        // notation, with its hex data not wrapped.
        return "      {\"setValue\": " + JsonString(Readable(item.Name)) + ", \"type\": " + std::to_string(item.Type) +
               ", \"line\": " + JsonString(RegistryValueLine(item)) + "}";
    case RegistryItem::End:
        return "      {\"end\": true}";
    case RegistryItem::Damaged:
        return "      {\"damaged\": true}";
    }
    // Reached only by a Kind that has no case above.
    return "";
}

// Continues and closes the object opened by EntryJson. "length" is the size of the stored block in
// bytes, not the number of commands.
void RegistryJson(const PackageEntry& entry, std::string& out)
{
    out += ", \"length\": " + std::to_string(entry.Registry.size()) + ", \"commands\": [";
    bool first = true;
    for (const RegistryItem& item : entry.RegistryItems) {
        out += first ? "\n" : ",\n";
        first = false;
        out += RegistryItemJson(item);
    }
    out += "\n    ]}";
}

// Opens the object with its kind; each branch below has to close it, either itself or in the
// function it calls. A new kind of entry that forgets the brace would break the whole document.
void EntryJson(const PackageEntry& entry, std::string& out)
{
    const CurrentEntry& f = entry.Fields;
    out += std::string("    {\"kind\": ") + JsonString(KindName(entry.Kind));
    switch (static_cast<EntryKind>(entry.Kind)) {
    case EntryKind::PatchedFile:
        PatchedJson(f, out);
        break;
    case EntryKind::AddedFile:
        out += ", \"name\": " + JsonString(ShownName(f.Name)) + ", \"size\": " + std::to_string(f.AddedSize) +
               ", \"time\": " + JsonString(DosTimeText(f.AddedTime)) + "}";
        break;
    case EntryKind::RemovedFile:
        out += ", \"name\": " + JsonString(ShownName(f.Name)) + "}";
        break;
    case EntryKind::RegistryBlock:
        RegistryJson(entry, out);
        break;
    default:
        // An unknown kind still gives a complete object, {"kind": "unknown"}, which keeps the
        // array in step with the package's entries.
        out += "}";
        break;
    }
}

}  // namespace

// The object has three shapes: "signed" false alone, "signed" true with a "problem", or "signed"
// true with all details. A reader must test for "problem" before it looks for the signer or the
// digest.
std::string SignatureJson(const SignatureInfo& s)
{
    if (!s.Signed) return JsonObject({{"signed", JsonBool(false)}});
    if (!s.Problem.empty()) return JsonObject({{"signed", JsonBool(true)}, {"problem", JsonString(s.Problem)}});
    // Coverage and a matching digest are separate members here, while the text output mentions
    // only the coverage. A signer without a name stays an empty string instead of the text's "an
    // unnamed signer".
    return JsonObject({{"signed", JsonBool(true)},
                       {"signer", JsonString(s.Signer)},
                       {"digest", JsonString(s.Digest)},
                       {"coversPackage", JsonBool(s.CoversPackage)},
                       {"digestMatches", JsonBool(s.DigestMatches)},
                       {"timestamped", JsonBool(s.Timestamped)}});
}

// The parts are appended to one string in the order they are read: header, totals, then the
// entries in package order.
std::string InspectText(const PackageContents& c, const SignatureInfo& signature)
{
    std::string out;
    HeaderText(c, signature, out);
    TotalsText(TotalsOf(c), out);
    AddLine(out, "entries:         " + std::to_string(c.Entries.size()));
    for (const PackageEntry& entry : c.Entries) EntryText(entry, out);
    return out;
}

std::string InspectJson(const PackageContents& c, const SignatureInfo& signature)
{
    std::string out = "{\n";
    // Computed before the header because two parts use it: HeaderJson writes the sums, and the key
    // list follows separately below.
    const Totals t = TotalsOf(c);
    HeaderJson(c, signature, t, out);
    out += "  \"requiredKeys\": " + JsonStringList(t.RequiredKeys) + ",\n";
    out += "  \"entries\": [";
    for (size_t n = 0; n < c.Entries.size(); ++n) {
        out += n == 0 ? "\n" : ",\n";
        EntryJson(c.Entries[n], out);
    }
    // With no entries the bracket closes right behind the opening one, giving []; otherwise it
    // goes on a line of its own below the last entry.
    out += c.Entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}
