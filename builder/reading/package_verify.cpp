// The verification walk: per old version, per entry, the applier's steps.
#include "builder/reading/package_verify.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "builder/inputs/folder_rules.h"
#include "builder/names/name_conversion.h"
#include "builder/reading/package_reading.h"
#include "builder/reading/variant_decoding.h"
#include "builder/system/host_files.h"
#include "builder/writing/std_file.h"
#include "package/entry_reader.h"
#include "support/crc32.h"
#include "support/utf8_files.h"

namespace {

// The scan key of a package name (Big5, backslashes).
bool KeyOfName(const std::string& name, std::string& key)
{
    std::string utf8;
    if (!Big5ToUtf8(name, utf8)) return false;
    // Done after the conversion, because in Big5 the second byte of a character can have the value
    // of a backslash, while in UTF-8 that byte stands only for itself. "dir\a.txt" ends up as
    // "DIR/A.TXT".
    for (char& c : utf8) {
        if (c == '\\') c = '/';
    }
    key = FoldCase(utf8);
    return true;
}

// Falls back to the raw bytes, so that a message about a name that does not convert still shows
// something.
std::string Shown(const std::string& big5Name)
{
    std::string utf8;
    return Big5ToUtf8(big5Name, utf8) ? utf8 : big5Name;
}

// Whether the open file (from its start) holds exactly the bytes of path.
bool FileEquals(FileHandle file, const std::string& path)
{
    OpenStdFile expected(OpenStream(path, "rb"));
    if (!expected || SeekTo(file, 0) != 0) return false;
    std::vector<uint8_t> a(1 << 16);
    std::vector<uint8_t> b(1 << 16);
    for (;;) {
        int32_t got = 0;
        if (!ReadBytesCounted(file, a.data(), static_cast<int32_t>(a.size()), got) || got < 0) return false;
        // Asks for exactly as many bytes as the first file gave, so the two stay in step. Files of
        // 70000 bytes are compared in rounds of 65536 and 4464, then a round of 0.
        const size_t wanted = std::fread(b.data(), 1, static_cast<size_t>(got), expected.get());
        if (wanted != static_cast<size_t>(got) || !std::equal(a.begin(), a.begin() + got, b.begin())) return false;
        // The first file is at its end; the other must be too, or a file that is only the
        // beginning of the other would count as equal.
        if (got == 0) return std::fgetc(expected.get()) == EOF;
    }
}

// The state of one VerifyPackage call. The pointers borrow the caller's folder scans and the
// opened contents, which must outlive it. Decoded and AddedChecked are kept from one old version
// to the next, so work they have in common is done once.
struct Verifier {
    const std::vector<FolderScan>* Olds = nullptr;
    const FolderScan* Fresh = nullptr;
    const PackageContents* Contents = nullptr;  // the package, its payload open
    VerifyCounts Counts;
    std::string Error;
    std::map<std::pair<size_t, int>, bool> Decoded;  // (entry, first variant) already checked
    std::set<size_t> AddedChecked;
};

// Returns false so that a check can store its message and give up in one return statement.
bool Fail(Verifier& v, const std::string& message)
{
    v.Error = message;
    return false;
}

// Decodes variants first.. of the entry from the old file, as the check pass
// does, and compares the last output with the new file.
bool DecodeChain(Verifier& v, const PackageEntry& entry, int first, const ScannedFile& oldFile,
                 const ScannedFile& newFile)
{
    const CurrentEntry& fields = entry.Fields;
    const std::string name = Shown(fields.Name);
    ScopedFile source(OpenReadOnlyUtf8(oldFile.FullPath));
    if (!source) return Fail(v, oldFile.FullPath + ": cannot be read");
    DecoderResult result;
    // Variant i turns its source into the source of variant i + 1, and the last one gives the new
    // file. With three variants and first = 1, the second must yield Variants[2].SourceSize bytes
    // and the third NewSize. Callers pass a first below VariantCount, so at least one round runs.
    for (int i = first; i < fields.VariantCount; ++i) {
        const SourceVariant& variant = fields.Variants[i];
        const bool last = i + 1 == fields.VariantCount;
        const int32_t expected = last ? fields.NewSize : fields.Variants[i + 1].SourceSize;
        ScopedFile output(CreateTempFile());
        if (!output) return Fail(v, "cannot create a temporary file");
        // A false return is reported as a temporary file problem; a variant that does not decode
        // comes back as true with the cause in result.Code.
        if (!DecodeVariant(v.Contents->Package.Payload.Get(), variant, expected, source.Get(), output.Get(), result))
            return Fail(v, "cannot create a temporary file");
        const std::string step = name + ": variant " + std::to_string(i + 1) + " of " +
                                 std::to_string(fields.VariantCount) + " (chain from " + oldFile.FullPath + ")";
        if (result.Code != ResultCode::Ok)
            return Fail(v, step + " fails to decode (result code " + std::to_string(static_cast<int>(result.Code)) + ")");
        // The last step is left to the check after the loop, which has a message of its own for
        // it.
        if (!last && (result.OutputTotal != expected || result.OutputCrc != fields.Variants[i + 1].SourceCrc))
            return Fail(v, step + " does not rebuild the version that the next variant accepts");
        // This output is the input of the next round; after the last round source holds the
        // finished file for the comparison below.
        source = std::move(output);
    }
    // result still holds the totals of the last variant, so this compares the end of the chain
    // with the entry's own size and checksum.
    if (result.OutputTotal != fields.NewSize || result.OutputCrc != fields.NewCrc)
        return Fail(v, name + ": the chain from " + oldFile.FullPath + " ends in a file of another size or checksum "
                                                                        "(the applier stops with message 12)");
    // Equal size and checksum do not prove equal bytes, so the content is compared as well.
    if (!FileEquals(source.Get(), newFile.FullPath))
        return Fail(v, name + ": the chain from " + oldFile.FullPath + " does not rebuild " + newFile.FullPath);
    ++v.Counts.ChainsDecoded;
    return true;
}

// The return value says whether the file could be opened, matches whether it fits; a caller must
// not read matches after false.
bool Fingerprinted(const std::string& path, const FileFingerprint& fingerprint, bool& matches)
{
    ScopedFile file(OpenReadOnlyUtf8(path));
    if (!file) return false;
    matches = MatchesFingerprint(file.Get(), fingerprint);
    return true;
}

// Whether the file of name key in old is the new version already; false
// with an error when it only looks so.
bool AlreadyNew(Verifier& v, const CurrentEntry& fields, const ScannedFile& oldFile, const ScannedFile& newFile,
                bool& matches)
{
    if (!Fingerprinted(oldFile.FullPath, {fields.NewSize, fields.NewCrc, fields.Window.Start, fields.Window.Length},
                       matches))
        return Fail(v, oldFile.FullPath + ": cannot be read");
    bool ok = true;
    // The byte comparison is made only after the fingerprint fits. A file that does not fit is no
    // error here; CheckPatched goes on to the variants.
    if (matches && !SameContent(oldFile, newFile, ok))
        return Fail(v, oldFile.FullPath + ": has the new version's size and checksum but other bytes, so the "
                                          "applier would take it for up to date");
    return true;
}

// As the check pass: the installed file already new, or the first variant
// whose source (by the variant's source name, which a moved file's variant
// names) matches starts the chain.
bool CheckPatched(Verifier& v, size_t index, const PackageEntry& entry, const std::string& key, const FolderScan& old)
{
    const CurrentEntry& fields = entry.Fields;
    const std::string name = Shown(fields.Name);
    const ScannedFile* newFile = v.Fresh->Find(key);
    if (newFile == nullptr) return Fail(v, name + ": the package patches it, but the new version has no such file");
    const ScannedFile* oldFile = old.Find(key);
    bool matches = false;
    // Without an old file of this name matches stays false and the variants are still tried, since
    // a moved file's source has another name.
    if (oldFile != nullptr && !AlreadyNew(v, fields, *oldFile, *newFile, matches)) return false;
    if (matches) return true;
    bool anySource = false;
    // The first variant that fits decides; later ones are not tried, even if they would fit too.
    for (int i = 0; i < fields.VariantCount; ++i) {
        const SourceVariant& variant = fields.Variants[i];
        std::string sourceKey;
        if (!KeyOfName(variant.SourceName, sourceKey))
            return Fail(v, name + ": a variant's source name is not Big5: " + variant.SourceName);
        const ScannedFile* source = old.Find(sourceKey);
        if (source == nullptr) continue;
        // Keeps apart two failures: no source file at all, which an optional entry may have, and a
        // source that is there but in a version the package does not know.
        anySource = true;
        if (!Fingerprinted(source->FullPath,
                           {variant.SourceSize, variant.SourceCrc, variant.Window.Start, variant.Window.Length},
                           matches))
            return Fail(v, source->FullPath + ": cannot be read");
        if (!matches) continue;
        // Only chains that decoded well are entered, because a failure ends the verification. A
        // later old version that starts at the same variant is accepted without decoding again, so
        // ChainsDecoded counts each chain once.
        const auto done = v.Decoded.find({index, i});
        if (done != v.Decoded.end()) return true;
        if (!DecodeChain(v, entry, i, *source, *newFile)) return false;
        v.Decoded[{index, i}] = true;
        return true;
    }
    // Optional excuses only a missing file. One that exists but fits no variant still fails below.
    if (!anySource && fields.Optional) return true;
    if (!anySource)
        return Fail(v, name + ": missing from " + old.Root + ", and the package needs it (the applier stops with "
                                                               "message 33)");
    // oldFile is null when the source was found only under the name it had before a move, so the
    // message then names the entry and the folder.
    const std::string shown = oldFile != nullptr ? oldFile->FullPath : name + " in " + old.Root;
    return Fail(v, shown + ": no variant of the package accepts this version (the applier stops with message 33)");
}

bool CheckAdded(Verifier& v, size_t index, const PackageEntry& entry, const std::string& key)
{
    // Added content comes from the package alone and does not depend on the old version, so one
    // comparison serves them all.
    if (v.AddedChecked.count(index) != 0) return true;
    const std::string name = Shown(entry.Fields.Name);
    const ScannedFile* newFile = v.Fresh->Find(key);
    if (newFile == nullptr) return Fail(v, name + ": the package adds it, but the new version has no such file");
    // A fresh file holding just this entry's AddedSize bytes, so FileEquals can compare it from
    // start to end.
    ScopedFile content(PayloadPieceFile(*v.Contents, entry.Fields.BodyStart, entry.Fields.AddedSize));
    if (!content) return Fail(v, name + ": the added content cannot be read from the payload");
    if (!FileEquals(content.Get(), newFile->FullPath))
        return Fail(v, name + ": the added content differs from " + newFile->FullPath);
    v.AddedChecked.insert(index);
    return true;
}

// Each entry's folded name (none for registry blocks), and each name's kind;
// false when a name is not Big5 or named twice.
bool KeysOfEntries(const PackageContents& contents, std::vector<std::string>& keys,
                   std::map<std::string, uint8_t>& kindOfKey, std::string& error)
{
    // keys runs parallel to Entries, so CheckEntries can use one index for both. Registry blocks
    // keep an empty string there and take no part in the duplicate check.
    keys.assign(contents.Entries.size(), std::string());
    for (size_t i = 0; i < contents.Entries.size(); ++i) {
        const PackageEntry& entry = contents.Entries[i];
        if (entry.Kind == static_cast<uint8_t>(EntryKind::RegistryBlock)) continue;
        if (!KeyOfName(entry.Fields.Name, keys[i])) {
            error = "the package holds a name that is not Big5: " + entry.Fields.Name;
            return false;
        }
        // emplace does not replace an existing key and reports that in second. As the keys are
        // folded, "A.txt" and "a.txt" count as the same file.
        if (!kindOfKey.emplace(keys[i], entry.Kind).second) {
            error = Shown(entry.Fields.Name) + ": the package names this file twice";
            return false;
        }
    }
    return true;
}

// Walks the entries in package order against one old version and stops at the first that fails,
// with the message in v.Error.
bool CheckEntries(Verifier& v, const std::vector<std::string>& keys, const FolderScan& old)
{
    for (size_t i = 0; i < v.Contents->Entries.size(); ++i) {
        const PackageEntry& entry = v.Contents->Entries[i];
        bool ok = true;
        switch (static_cast<EntryKind>(entry.Kind)) {
        case EntryKind::PatchedFile:
            ok = CheckPatched(v, i, entry, keys[i], old);
            break;
        case EntryKind::AddedFile:
            ok = CheckAdded(v, i, entry, keys[i]);
            break;
        case EntryKind::RemovedFile:
            // Only the new version is asked; whether the old one has the file makes no difference
            // to this check.
            if (v.Fresh->Find(keys[i]) != nullptr)
                ok = Fail(v, Shown(entry.Fields.Name) + ": the package retires it, but the new version has it");
            break;
        // Registry blocks have no file in the folders to compare with, so they pass.
        default:
            break;
        }
        if (!ok) return false;
    }
    return true;
}

// What the package leaves alone must already be the new version.
bool CheckUntouched(const std::map<std::string, uint8_t>& kindOfKey, const FolderScan& old, const FolderScan& fresh,
                    std::string& error)
{
    // Goes through the new version's files, so a file that only the old version has is not
    // reported here.
    for (const ScannedFile& file : fresh.Files) {
        // A name the package mentions was already dealt with by CheckEntries, whatever its kind.
        if (kindOfKey.count(file.Key) != 0) continue;
        const ScannedFile* before = old.Find(file.Key);
        if (before == nullptr) {
            error = file.Path + ": missing from " + old.Root + ", and the package does not add it";
            return false;
        }
        bool ok = true;
        if (!SameContent(*before, file, ok)) {
            error = before->FullPath + ": differs from " + file.FullPath + ", and the package does not change it";
            return false;
        }
    }
    return true;
}

}  // namespace

// Opens the package once, then checks it against each old version in turn. It stops at the first
// failure, and counts is written only when everything passed. The contents are local, so the
// payload stays open exactly as long as the checks need it.
bool VerifyPackage(const std::string& packagePath, const std::vector<FolderScan>& olds, const FolderScan& fresh,
                   std::string& error, VerifyCounts* counts)
{
    PackageContents contents;
    if (!OpenPackage(packagePath, contents, error)) return false;

    Verifier v;
    v.Contents = &contents;
    v.Olds = &olds;
    v.Fresh = &fresh;
    std::vector<std::string> keys;
    std::map<std::string, uint8_t> kindOfKey;
    // Runs before the old versions, because both checks in the loop rely on its results:
    // CheckEntries on keys, CheckUntouched on kindOfKey.
    if (!KeysOfEntries(contents, keys, kindOfKey, error)) return false;
    v.Counts.Entries = static_cast<int>(contents.Entries.size());

    for (const FolderScan& old : olds) {
        if (!CheckEntries(v, keys, old)) {
            // The entry checks leave their message in v, while CheckUntouched writes to error
            // directly.
            error = v.Error;
            return false;
        }
        if (!CheckUntouched(kindOfKey, old, fresh, error)) return false;
        ++v.Counts.VersionsChecked;
    }
    if (counts != nullptr) *counts = v.Counts;
    return true;
}
