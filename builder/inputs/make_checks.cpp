// Output path, retirement, pattern and size checks of a make.
#include "builder/inputs/make_checks.h"

#include <cstdint>
#include <set>

#include "builder/inputs/glob_match.h"
#include "builder/system/host_files.h"

// Holds the paths, folder scans and plan of a make against each other and reports what looks
// unintended. The three Check functions return false with an error for the first problem they
// meet, while the other two collect warnings and let the make go on. Files and folders are
// compared between versions by their keys; their paths serve for pattern matching and messages.
// The functions share no state, but those that take a plan need it complete, since they read each
// entry's Kind as final.
bool CheckOutputPath(const std::string& output, const std::vector<std::string>& inputFolders,
                     const std::vector<std::string>& inputFiles, std::string& error)
{
    const std::string out = ResolvedPath(output);
    if (out.empty()) return true;
    for (const std::string& folder : inputFolders) {
        const std::string root = ResolvedPath(folder);
        if (root.empty()) continue;
        // The closing slash keeps "/src/new2/out" from counting as inside "/src/new". A root of
        // "/" already ends in one.
        const std::string inside = root.back() == '/' ? root : root + "/";
        if (out == root || out.compare(0, inside.size(), inside) == 0) {
            error = "-o " + output + ": lies inside the input folder " + folder +
                    "; writing there would change the version the package is made from";
            return false;
        }
    }
    for (const std::string& file : inputFiles) {
        if (file.empty()) continue;
        // The resolved names are compared first; SameFile is asked, with the names as given, only
        // when they differ.
        if (ResolvedPath(file) == out || SameFile(file, output)) {
            error = "-o " + output + ": is the input " + file + ", which writing the package would destroy";
            return false;
        }
    }
    return true;
}

// Each old version is judged alone, so one that loses most of its files is not hidden by others
// that keep theirs. The first such version ends the check.
bool CheckRetirement(const std::vector<FolderScan>& olds, const std::vector<PlannedEntry>& plan, std::string& error)
{
    std::set<std::string> retired;
    for (const PlannedEntry& entry : plan) {
        if (entry.Kind == PlanKind::Retired) retired.insert(entry.Key);
    }
    if (retired.empty()) return true;
    for (const FolderScan& old : olds) {
        size_t count = 0;
        for (const ScannedFile& file : old.Files) count += retired.count(file.Key);
        // Exactly half still passes: 2 of 4 gives 4 <= 4, while 3 of 5 gives 6 > 5 and is refused.
        // A version with a single file is refused once that file is retired.
        if (count == 0 || count * 2 <= old.Files.size()) continue;
        const std::string which = count == 1 && old.Files.size() == 1 ? "the only file"
                                  : count == old.Files.size()
                                      ? "every one of the " + std::to_string(old.Files.size()) + " files"
                                      : "most of the " + std::to_string(old.Files.size()) + " files";
        error = "the package would retire " + which + " of " + old.Root + " (" + std::to_string(count) +
                " retired): the applier would move them into the backup folder. Check --new and --exclude, or give "
                "--allow-retire-all if this is meant";
        return false;
    }
    return true;
}

// Builds, for each option, the list of paths it could have an effect on, then tries its patterns
// against that list one by one. As each pattern is tried alone, two that take the same file both
// count as used.
std::vector<std::string> UnusedPatterns(const SelectionPatterns& patterns, const std::vector<FolderScan>& olds,
                                        const FolderScan& fresh, const std::vector<PlannedEntry>& plan)
{
    std::vector<std::string> warnings;
    // Goes through AnyPatternTakes with a list of one, so folder names and slashes in a pattern
    // mean the same here as there.
    const auto takesAny = [](const std::string& pattern, const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            if (AnyPatternTakes({pattern}, path)) return true;
        }
        return false;
    };

    // The left-out paths of all versions are pooled: a pattern that leaves out a file of just one
    // old version has done something.
    std::vector<std::string> excluded = fresh.Excluded;
    for (const FolderScan& old : olds) excluded.insert(excluded.end(), old.Excluded.begin(), old.Excluded.end());
    for (const std::string& pattern : patterns.Exclude) {
        if (!takesAny(pattern, excluded)) warnings.push_back("--exclude \"" + pattern + "\" leaves out nothing");
    }

    // What --keep can keep: old files the new version lacks.
    std::vector<std::string> oldOnly;
    for (const FolderScan& old : olds) {
        for (const ScannedFile& file : old.Files) {
            // Looked up by key but stored as path, which the patterns are matched with. A file
            // that several old versions have is listed several times, which does not change the
            // answer.
            if (fresh.Find(file.Key) == nullptr) oldOnly.push_back(file.Path);
        }
    }
    for (const std::string& pattern : patterns.Keep) {
        if (!takesAny(pattern, oldOnly))
            warnings.push_back("--keep \"" + pattern + "\" keeps nothing: no old file that the new version lacks "
                               "matches it");
    }

    std::vector<std::string> patched;
    for (const PlannedEntry& entry : plan) {
        if (entry.Kind == PlanKind::Patched) patched.push_back(entry.Path);
    }
    // Pairs each option's name with a pointer to its list, so both share one loop and neither list
    // is copied.
    for (const auto& [option, list] :
         {std::pair{"--optional", &patterns.Optional}, std::pair{"--silent-optional", &patterns.SilentOptional}}) {
        for (const std::string& pattern : *list) {
            if (!takesAny(pattern, patched))
                warnings.push_back(std::string(option) + " \"" + pattern + "\" takes no patched file");
        }
    }
    return warnings;
}

// Gives at most one warning for each of the two cases, with all its folders in one line, and an
// empty vector when neither occurs.
std::vector<std::string> EmptyFolderWarnings(const std::vector<FolderScan>& olds, const FolderScan& fresh,
                                             const std::vector<PlannedEntry>& plan)
{
    // True only below the folder, not for the folder itself: "doc/a" is under "doc", "docs/a" is
    // not. The size test comes first, so that key[folder.size()] is a character of the key.
    const auto under = [](const std::string& key, const std::string& folder) {
        return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 && key[folder.size()] == '/';
    };
    const auto listed = [](const std::vector<std::string>& paths) {
        std::string text;
        for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path + "/";
        return text;
    };
    std::vector<std::string> warnings;

    std::vector<std::string> notMade;
    for (const std::string& key : fresh.EmptyFolders) {
        for (const FolderScan& old : olds) {
            // One old version without the folder is enough, and the break keeps the folder from
            // being listed again for the next. Every key in EmptyFolders must also be in Folders,
            // or at() throws.
            if (old.Folders.count(key) != 0) continue;
            notMade.push_back(fresh.Folders.at(key));
            break;
        }
    }
    if (!notMade.empty())
        warnings.push_back("empty folders of the new version are not made where an old version lacks them (a "
                           "package makes folders only for the files in it): " + listed(notMade));

    // Folders the new version no longer has: each stays, once what the
    // package retires from it is gone, unless a kept file holds it.
    std::set<std::string> retired;
    for (const PlannedEntry& entry : plan) {
        if (entry.Kind == PlanKind::Retired) retired.insert(entry.Key);
    }
    std::set<std::string> leftKeys;
    std::vector<std::string> left;
    for (const FolderScan& old : olds) {
        for (const auto& [key, path] : old.Folders) {
            // Skips folders the new version still has and those already named for an earlier old
            // version.
            if (fresh.Folders.count(key) != 0 || leftKeys.count(key) != 0) continue;
            bool kept = false;
            // One file at any depth below the folder that is not retired keeps it from being
            // empty. If doc/a.txt stays and all of doc/old is retired, doc is passed over and
            // doc/old is named.
            for (const ScannedFile& file : old.Files)
                kept = kept || (under(file.Key, key) && retired.count(file.Key) == 0);
            if (kept) continue;
            // Only the outermost of such folders is named.
            bool inner = false;
            // Finds only outer folders already in leftKeys, so it counts on the loop reaching "a"
            // before "a/b".
            for (const std::string& outer : leftKeys) inner = inner || under(key, outer);
            if (inner) continue;
            leftKeys.insert(key);
            left.push_back(path);
        }
    }
    if (!left.empty())
        warnings.push_back("folders the new version no longer has stay behind, empty (a package retires files "
                           "but never removes a folder): " + listed(left));
    return warnings;
}

bool CheckPayloadSize(const std::vector<PlannedEntry>& plan, std::string& error)
{
    // Summed in 64 bits, so that a total past the 32-bit limit is still exact in the message. An
    // Added entry must have New set.
    int64_t added = 0;
    for (const PlannedEntry& entry : plan) {
        if (entry.Kind == PlanKind::Added) added += entry.New->Size;
    }
    if (added < INT32_MAX) return true;
    error = "the added files come to " + std::to_string(added) +
            " bytes, and a package holds at most 2 GiB (2147483647 bytes) of payload";
    return false;
}
