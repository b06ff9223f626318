// The folder rules over scanned folders.
#include "builder/inputs/folder_rules.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "builder/inputs/glob_match.h"
#include "builder/inputs/similar_files.h"
#include "builder/writing/record_writer.h"
#include "builder/system/host_files.h"
#include "builder/writing/std_file.h"

namespace {

bool InsideFolder(const std::string& key, const std::string& folderKey)
{
    return !folderKey.empty() && key.size() > folderKey.size() && key.compare(0, folderKey.size(), folderKey) == 0 &&
           key[folderKey.size()] == '/';
}

bool CheckFile(const ScannedFile& file, const std::vector<const FolderScan*>& all, const PlanOptions& options,
               std::string& error)
{
    if (InsideFolder(file.Key, options.BackupFolderKey) || file.Key == options.BackupFolderKey) {
        error = file.FullPath + ": lies in the backup folder's place, where the upgrade keeps replaced files "
                "(leave it out with --exclude or choose another --backup-folder)";
        return false;
    }
    for (const FolderScan* scan : all) {
        const auto folder = scan->Folders.find(file.Key);
        if (folder != scan->Folders.end()) {
            error = file.FullPath + ": is a file here but a folder in " + scan->Root + "/" + folder->second +
                    "; the package cannot turn one into the other";
            return false;
        }
    }
    return true;
}

}  // namespace

bool SameContent(const ScannedFile& a, const ScannedFile& b, bool& ok)
{
    ok = true;
    if (a.Size != b.Size) return false;
    OpenStdFile fa(OpenStream(a.FullPath, "rb"));
    OpenStdFile fb(OpenStream(b.FullPath, "rb"));
    if (!fa || !fb) {
        ok = false;
        return false;
    }
    std::vector<uint8_t> ba(1 << 16);
    std::vector<uint8_t> bb(1 << 16);
    for (;;) {
        const size_t na = std::fread(ba.data(), 1, ba.size(), fa.get());
        const size_t nb = std::fread(bb.data(), 1, bb.size(), fb.get());
        if (na != nb) {
            // Changed while we read, or a read error: not the same.
            ok = !std::ferror(fa.get()) && !std::ferror(fb.get());
            return false;
        }
        if (na == 0) {
            ok = !std::ferror(fa.get()) && !std::ferror(fb.get());
            return ok;
        }
        if (!std::equal(ba.begin(), ba.begin() + static_cast<ptrdiff_t>(na), bb.begin())) return false;
    }
}

namespace {

bool Unreadable(const ScannedFile& a, const ScannedFile& b, std::string& error)
{
    error = a.FullPath + " or " + b.FullPath + ": cannot be read";
    return false;
}

// Adds before to the chain unless the same content under the same name is
// there: the applier looks for each variant's source by its own name.
bool AddToChain(PlannedEntry& entry, const ScannedFile* before, std::string& error)
{
    for (const ScannedFile* seen : entry.Chain) {
        if (seen->Key != before->Key) continue;
        bool ok = true;
        if (SameContent(*seen, *before, ok)) return true;
        if (!ok) return Unreadable(*seen, *before, error);
    }
    entry.Chain.push_back(before);
    return true;
}

// The old versions of a new file into entry's chain: whether every old
// version has it or a file it came from (complete), and whether any must
// change. An old version without it, or with a much smaller file of its
// name, offers its most similar file.
bool ChainOf(const ScannedFile& file, const std::vector<FolderScan>& olds, SimilarSearch& search,
             PlannedEntry& entry, bool& complete, bool& differs, std::string& error)
{
    complete = true;
    differs = false;
    for (const FolderScan& old : olds) {
        const ScannedFile* before = old.Find(file.Key);
        // An old file of its name under half its size leaves most of it to
        // the delta: a file it moved from may do far better.
        if (before == nullptr || before->Size * 2 < file.Size) {
            const ScannedFile* similar = nullptr;
            if (!MostSimilarOld(file, old, search, similar, error)) return false;
            if (similar == nullptr && before == nullptr) {
                complete = false;  // added whole: no need to look further
                return true;
            }
            if (similar != nullptr) {
                before = similar;
                entry.Moved = true;
            }
        }
        if (before->Key == file.Key) {
            bool ok = true;
            if (SameContent(*before, file, ok)) continue;
            if (!ok) return Unreadable(*before, file, error);
        }
        differs = true;
        if (!AddToChain(entry, before, error)) return false;
    }
    return true;
}

// A file of the new version into the plan, as added or patched, or left
// out when every old version has it unchanged.
bool PlanNewFile(const ScannedFile& file, const std::vector<FolderScan>& olds, const PlanOptions& options,
                 SimilarSearch& search, std::vector<PlannedEntry>& plan, std::string& error)
{
    PlannedEntry entry;
    entry.Key = file.Key;
    entry.Path = file.Path;
    entry.Name = file.Name;
    entry.New = &file;
    bool complete = true;
    bool differs = false;
    if (!ChainOf(file, olds, search, entry, complete, differs, error)) return false;
    if (!complete) {
        entry.Kind = PlanKind::Added;  // a user of a version without it must get it too
        entry.Chain.clear();
        entry.Moved = false;
    } else if (differs) {
        entry.Kind = PlanKind::Patched;
        if (static_cast<int>(entry.Chain.size()) > MaxChainLength) {
            error = file.FullPath + ": has " + std::to_string(entry.Chain.size()) +
                    " different older versions; a package accepts at most " + std::to_string(MaxChainLength);
            return false;
        }
        if (AnyPatternTakes(options.Optional, file.Path)) entry.EntryFlags |= OptionalFlag;
        if (AnyPatternTakes(options.SilentOptional, file.Path)) entry.EntryFlags |= OptionalFlag | QuietFlag;
    } else {
        return true;  // unchanged everywhere
    }
    plan.push_back(std::move(entry));
    return true;
}

// Retired files: in an old version, not in the new one. The newest old
// spelling names them.
void PlanRetired(const std::vector<FolderScan>& olds, const FolderScan& fresh, const PlanOptions& options,
                 std::vector<PlannedEntry>& plan)
{
    std::set<std::string> removed;
    for (auto old = olds.rbegin(); old != olds.rend(); ++old) {
        for (const ScannedFile& file : old->Files) {
            if (fresh.Find(file.Key) != nullptr || removed.count(file.Key) != 0) continue;
            if (AnyPatternTakes(options.Keep, file.Path)) continue;
            removed.insert(file.Key);
            PlannedEntry entry;
            entry.Kind = PlanKind::Retired;
            entry.Key = file.Key;
            entry.Path = file.Path;
            entry.Name = file.Name;
            plan.push_back(std::move(entry));
        }
    }
}

}  // namespace

bool PlanEntries(const std::vector<FolderScan>& olds, const FolderScan& fresh, const PlanOptions& options,
                 std::vector<PlannedEntry>& plan, std::string& error)
{
    std::vector<const FolderScan*> all;
    for (const FolderScan& scan : olds) all.push_back(&scan);
    all.push_back(&fresh);
    for (const FolderScan* scan : all) {
        for (const ScannedFile& file : scan->Files) {
            if (!CheckFile(file, all, options, error)) return false;
        }
    }
    plan.clear();
    SimilarSearch search;
    for (const ScannedFile& file : fresh.Files) {
        if (!PlanNewFile(file, olds, options, search, plan, error)) return false;
    }
    PlanRetired(olds, fresh, options, plan);
    std::stable_sort(plan.begin(), plan.end(), [](const PlannedEntry& a, const PlannedEntry& b) {
        const bool aRemoved = a.Kind == PlanKind::Retired;
        const bool bRemoved = b.Kind == PlanKind::Retired;
        return aRemoved != bRemoved ? bRemoved : a.Key < b.Key;
    });
    return true;
}
