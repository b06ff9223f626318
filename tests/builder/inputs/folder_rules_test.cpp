// The folder rules: which files become patched, added and removed entries,
// how versions collapse into a chain, case-insensitive matching, and every
// file the applier could not handle refused with its name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "builder/inputs/folder_rules.h"
#include "builder/inputs/folder_scan.h"
#include "builder/names/name_conversion.h"
#include "builder/writing/package_writer.h"
#include "builder/writing/record_writer.h"
#include "tests/builder/builder_fixture.h"

namespace {

// Old versions v1, v2 (oldest first) and the new version "new".
struct Versions {
    TempTree Tree;
    // The scans are members, so they outlive Plan: an entry's chain holds ScannedFile pointers,
    // which the tests still follow after Plan has returned.
    std::vector<FolderScan> Olds;
    FolderScan Fresh;
    std::string Error;

    // All three folders exist from the start, so a case that puts no file into one of them still
    // has a folder there to scan, empty.
    Versions() { Tree.MakeFolder("v1"), Tree.MakeFolder("v2"), Tree.MakeFolder("new"); }
    // Writes one file's content in each version; nullopt: the version lacks it.
    void File(const std::string& name, std::optional<std::string> v1, std::optional<std::string> v2,
              std::optional<std::string> fresh)
    {
        // An absent value and an empty string differ here: nullopt writes nothing, while "" writes
        // a file of zero bytes that the scan does find.
        if (v1) Tree.Write("v1/" + name, *v1);
        if (v2) Tree.Write("v2/" + name, *v2);
        if (fresh) Tree.Write("new/" + name, *fresh);
    }
    // Scans the old folders, then the new one, with the same excludes for each, and plans from the
    // scans. It returns false at the first step that fails, with the reason in Error, so a refusal
    // test need not know whether the scan or the planning refused.
    bool Plan(std::vector<PlannedEntry>& plan, const PlanOptions& options = {},
              const std::vector<std::string>& excludes = {}, int oldCount = 2)
    {
        // Olds gets its full size before the loop, which then fills each element in place. Folder
        // "v1" goes to index 0, so the vector runs from the oldest version to the newest.
        Olds.assign(static_cast<size_t>(oldCount), FolderScan{});
        for (int i = 0; i < oldCount; ++i) {
            if (!ScanFolder(Tree.Path("v" + std::to_string(i + 1)), excludes, Olds[i], Error)) return false;
        }
        if (!ScanFolder(Tree.Path("new"), excludes, Fresh, Error)) return false;
        PlanOptions withBackup = options;
        // The key is compared in folded form, so the default is folded too. The refusal of
        // "backup/old.dll" below relies on this default, as that case passes no options.
        if (withBackup.BackupFolderKey.empty()) withBackup.BackupFolderKey = FoldCase("BACKUP");
        return PlanEntries(Olds, Fresh, withBackup, plan, Error);
    }
};

// One file's content in each version and the entry it must lead to. ChainLength has to equal the
// size of ChainContents, because the check of the length is what keeps the later indexing of the
// chain within bounds.
struct RuleCase {
    const char* Name;
    std::optional<std::string> V1, V2, New;
    std::optional<PlanKind> Kind;  // nullopt: no entry
    size_t ChainLength;
    std::vector<std::string> ChainContents;  // of the chain's files, oldest first
};

// Stands for "this version lacks the file" in the tables, as opposed to "", which is an empty
// file.
const std::optional<std::string> None;

TEST(FolderRules, DecideEveryFile)
{
    // The chain holds the distinct old contents that differ from the new one. A, A, B gives a
    // chain of A alone; A, C, A gives C alone, since the oldest version already has the new
    // content. A file that the oldest version lacks is added whole, even where v2 has it with the
    // very same content.
    const RuleCase cases[] = {
        {"unchanged", "A", "A", "A", std::nullopt, 0, {}},
        {"changed once", "A", "A", "B", PlanKind::Patched, 1, {"A"}},
        {"changed twice", "A", "B", "C", PlanKind::Patched, 2, {"A", "B"}},
        {"back to the new content", "A", "C", "A", PlanKind::Patched, 1, {"C"}},
        {"reverted old", "A", "B", "B", PlanKind::Patched, 1, {"A"}},
        {"missing in the oldest", None, "B", "C", PlanKind::Added, 0, {}},
        {"missing in the oldest, same later", None, "B", "B", PlanKind::Added, 0, {}},
        {"new only", None, None, "N", PlanKind::Added, 0, {}},
        {"old only", "A", None, None, PlanKind::Retired, 0, {}},
        {"in every old only", "A", "B", None, PlanKind::Retired, 0, {}},
        {"empty files", "", "", "", std::nullopt, 0, {}},
        {"emptied", "A", "A", "", PlanKind::Patched, 1, {"A"}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh tree for each case, so no file of an earlier case can enter the plan.
        Versions versions;
        versions.File("f.bin", c.V1, c.V2, c.New);
        std::vector<PlannedEntry> plan;
        ASSERT_TRUE(versions.Plan(plan)) << versions.Error;
        // A file that is the same everywhere must leave no trace in the plan, not even an entry
        // with an empty chain.
        if (!c.Kind) {
            EXPECT_TRUE(plan.empty());
            continue;
        }
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan[0].Kind, *c.Kind);
        EXPECT_EQ(plan[0].Name, "f.bin");
        ASSERT_EQ(plan[0].Chain.size(), c.ChainLength);
        // The files are read back through the chain's pointers, which shows which content each
        // link stands for and that the oldest comes first; the length alone would not tell A, B
        // from B, A.
        for (size_t i = 0; i < c.ChainContents.size(); ++i) {
            std::vector<uint8_t> content;
            ASSERT_TRUE(ReadWholeFile(plan[0].Chain[i]->FullPath, content));
            EXPECT_EQ(std::string(content.begin(), content.end()), c.ChainContents[i]);
        }
    }
}

TEST(FolderRules, OrderAndNamesFollowTheNewVersion)
{
    Versions versions;
    versions.File("b.txt", "1", "1", "2");
    // The path on disk is a u8 literal and so UTF-8, with a slash. The planned name checked below
    // is in the package's form: converted to Big5, with a backslash.
    versions.File(U8(u8"資料/說明.txt"), None, None, "x");
    versions.File("a.txt", "gone", None, None);
    versions.File("Sub/Keep.cfg", "k", "k", None);
    std::vector<PlannedEntry> plan;
    PlanOptions options;
    // A pattern without a slash applies in any folder, so it reaches Sub/Keep.cfg. Without it that
    // file, gone from the new version, would be a fourth entry that retires it.
    options.Keep = {"*.cfg"};
    ASSERT_TRUE(versions.Plan(plan, options)) << versions.Error;
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].Name, "b.txt");
    EXPECT_EQ(plan[1].Name, "資料\\說明.txt");  // Big5, with a backslash
    EXPECT_EQ(plan[1].Kind, PlanKind::Added);
    EXPECT_EQ(plan[2].Name, "a.txt");  // removed entries come last
    EXPECT_EQ(plan[2].Kind, PlanKind::Retired);
}

TEST(FolderRules, NamesMatchWithoutRegardToCase)
{
    Versions versions;
    // Three spellings of one name, one in each version. Both old contents are "old", so the chain
    // collapses to a single link, and the entry takes the new version's spelling.
    versions.File("ReadMe.TXT", "old", None, None);
    versions.File("readme.txt", None, "old", None);
    versions.File("README.txt", None, None, "new");
    versions.File("Lib/A.DLL", "same", "same", None);
    versions.File("lib/a.dll", None, None, "same");
    std::vector<PlannedEntry> plan;
    ASSERT_TRUE(versions.Plan(plan)) << versions.Error;
    // A change of case alone is an update of the same file, not an addition
    // and a removal; an unchanged file under another case is nothing.
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].Kind, PlanKind::Patched);
    EXPECT_EQ(plan[0].Name, "README.txt");
    EXPECT_EQ(plan[0].Chain.size(), 1u);
}

// One set of files and the source expected for one of them. An empty ChainPaths means that no old
// file is good enough and the target is added whole.
struct MovedCase {
    const char* Name;
    std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                           std::optional<std::string>>>
        Files;  // path, v1, v2, new
    std::string Target;           // the new file under test
    PlanKind Kind;
    std::vector<std::string> ChainPaths;  // oldest first
};

std::string Random(size_t size, uint32_t seed)
{
    // The same size and seed give the same bytes, and random bytes of different seeds have next to
    // nothing in common, so the test controls how alike two files are.
    const std::vector<uint8_t> bytes = RandomBytes(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

// A file that an old version lacks by name takes that version's most
// similar file as its source: a rename or a move costs a delta.
TEST(FolderRules, MovedFilesTakeTheMostSimilarOldFile)
{
    const std::string base = Random(20000, 3);
    std::string edited = base;
    // Inserting 15 bytes moves everything behind them, so most of the second half no longer sits
    // at its old offset. The similarity has to be found regardless of position; a comparison byte
    // by byte would call these files different.
    edited.insert(9000, "a few new bytes");
    edited[15000] ^= 1;
    const std::string other = Random(20000, 4);
    // Each old version is asked separately. With lib/x.js in v1 and lib/y.js in v2 and in the new
    // version, v1 lends x.js by similarity and v2 its y.js by name, giving a chain of two. A file
    // of the right name loses to another one if it is much smaller than the target, and a few
    // bytes are added whole however alike they are.
    const MovedCase cases[] = {
        {"renamed", {{"lib/tsc.js", base, base, None}, {"lib/_tsc.js", None, None, edited}}, "lib/_tsc.js",
         PlanKind::Patched, {"lib/tsc.js"}},
        {"renamed unchanged", {{"lib/tsc.js", base, base, None}, {"lib/_tsc.js", None, None, base}}, "lib/_tsc.js",
         PlanKind::Patched, {"lib/tsc.js"}},
        {"moved between folders", {{"old/app.dll", base, base, None}, {"bin/app.dll", None, None, edited}},
         "bin/app.dll", PlanKind::Patched, {"old/app.dll"}},
        {"the most similar of several",
         {{"lib/b.js", other, other, other}, {"lib/a.js", base, base, None}, {"lib/c.js", None, None, edited}},
         "lib/c.js", PlanKind::Patched, {"lib/a.js"}},
        {"renamed in the newer old version",
         {{"lib/x.js", base, None, None}, {"lib/y.js", None, edited, edited + "z"}}, "lib/y.js", PlanKind::Patched,
         {"lib/x.js", "lib/y.js"}},
        {"its name held a much smaller file",
         {{"lib/tsc.js", "require('./_tsc.js')", "require('./_tsc.js')", edited},
          {"lib/_tsc.js", base, base, "require('./tsc.js')"}},
         "lib/tsc.js", PlanKind::Patched, {"lib/_tsc.js"}},
        {"nothing alike", {{"lib/tsc.js", base, base, None}, {"lib/_tsc.js", None, None, other}}, "lib/_tsc.js",
         PlanKind::Added, {}},
        {"too small to pay", {{"a.txt", "abc", "abc", None}, {"b.txt", None, None, "abcd"}}, "b.txt",
         PlanKind::Added, {}},
    };
    for (const MovedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Versions versions;
        for (const auto& [path, v1, v2, fresh] : c.Files) versions.File(path, v1, v2, fresh);
        std::vector<PlannedEntry> plan;
        ASSERT_TRUE(versions.Plan(plan)) << versions.Error;
        // The plan can also hold entries for the other files of the case, such as the retired old
        // name, so the target is looked up by its path instead of taken from the front.
        const auto entry =
            std::find_if(plan.begin(), plan.end(), [&](const PlannedEntry& e) { return e.Path == c.Target; });
        ASSERT_NE(entry, plan.end());
        EXPECT_EQ(entry->Kind, c.Kind);
        std::vector<std::string> paths;
        for (const ScannedFile* old : entry->Chain) paths.push_back(old->Path);
        EXPECT_EQ(paths, c.ChainPaths);
        // Each patched case here has at least one source under another path, so Moved must be set
        // exactly where a chain is expected. One such link is enough, as the chain of x.js and
        // y.js shows.
        EXPECT_EQ(entry->Moved, !c.ChainPaths.empty());
    }
}

TEST(FolderRules, FlagsFromPatterns)
{
    Versions versions;
    versions.File("a.dll", "1", "1", "2");
    versions.File("b.hlp", "1", "1", "2");
    versions.File("c.exe", "1", "1", "2");
    std::vector<PlannedEntry> plan;
    PlanOptions options;
    // Each pattern takes one of the three files and c.exe is taken by none, so its flags stay 0.
    // The entries come in the order a, b, c.
    options.Optional = {"*.dll"};
    options.SilentOptional = {"*.hlp"};
    ASSERT_TRUE(versions.Plan(plan, options)) << versions.Error;
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].EntryFlags, OptionalFlag);
    EXPECT_EQ(plan[1].EntryFlags, OptionalFlag | QuietFlag);  // quiet implies optional
    EXPECT_EQ(plan[2].EntryFlags, 0);
}

TEST(FolderRules, ExcludedFilesAreLeftOutEverywhere)
{
    Versions versions;
    // Without the patterns logs/a.log would be patched through two older contents and b.tmp would
    // be retired. The patterns act on old and new folders alike; c.txt is unchanged and gives no
    // entry anyway.
    versions.File("logs/a.log", "1", "2", "3");
    versions.File("b.tmp", "1", None, None);
    versions.File("c.txt", "1", "1", "1");
    std::vector<PlannedEntry> plan;
    ASSERT_TRUE(versions.Plan(plan, {}, {"logs", "*.tmp"})) << versions.Error;
    EXPECT_TRUE(plan.empty());
}

struct RefusalCase {
    const char* Name;
    // Setup returns void because some cases use ASSERT inside it, which needs that. Such a failure
    // leaves just the lambda; the loop still goes on to the plan.
    std::function<void(Versions&)> Setup;
    const char* Message;  // part of the error
    const char* File;     // the file the error names
};

TEST(FolderRules, RefuseWhatTheApplierCannotHandle)
{
    // The faults arise at different places: in one name, between two names of one version, between
    // versions (a file "x" in v1, a folder "X" in the new one) or in the kind of file. The long
    // name has 200 + 1 + 60 = 261 bytes, though neither of its parts passes 255.
    const RefusalCase cases[] = {
        {"names differing only in case",
         [](Versions& v) { v.File("a.txt", None, None, "1"), v.File("A.TXT", None, None, "2"); },
         "differs only in case", "A.TXT"},
        {"file and folder of one name",
         [](Versions& v) { v.File("x", "1", None, None), v.File("X/y", None, None, "2"); }, "a folder in", "v1/x"},
        {"a file in the backup folder", [](Versions& v) { v.File("backup/old.dll", None, None, "1"); },
         "backup folder", "backup/old.dll"},
        {"no Big5 form", [](Versions& v) { v.File(U8(u8"smile😀.txt"), None, None, "1"); }, "no Big5",
         "smile"},
        {"name over 255 bytes",
         [](Versions& v) { v.File(std::string(200, 'd') + "/" + std::string(60, 'f'), None, None, "1"); },
         "the limit is 255", "ffff"},
        {"device name", [](Versions& v) { v.File("aux.h", "1", None, None); }, "device name", "aux.h"},
        {"a pipe", [](Versions& v) { ASSERT_EQ(mkfifo(v.Tree.Path("new/pipe").c_str(), 0600), 0); },
         "special file", "new/pipe"},
        {"a link to a folder",
         [](Versions& v) { ASSERT_EQ(symlink(v.Tree.Path("v1").c_str(), v.Tree.Path("new/loop").c_str()), 0); },
         "link to something other than a file", "new/loop"},
        {"a file of 2 GiB",
         [](Versions& v) {
             v.File("big.bin", None, None, "");
             // The size is 2147483648 bytes, the first one refused. The shift is done in off_t,
             // since 1 << 31 does not fit a 32-bit int.
             ASSERT_EQ(truncate(v.Tree.Path("new/big.bin").c_str(), off_t{1} << 31), 0);  // sparse
         },
         "2 GiB or more", "new/big.bin"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Versions versions;
        c.Setup(versions);
        std::vector<PlannedEntry> plan;
        EXPECT_FALSE(versions.Plan(plan));
        EXPECT_NE(versions.Error.find(c.Message), std::string::npos) << versions.Error;
        EXPECT_NE(versions.Error.find(c.File), std::string::npos) << versions.Error;
    }
}

TEST(FolderRules, EveryBadNameOfAFolderIsReportedAtOnce)
{
    Versions versions;
    versions.File("aux.h", None, None, "1");
    versions.File(U8(u8"smile😀.txt"), None, None, "2");
    versions.File("a.txt", None, None, "3");
    versions.File("A.TXT", None, None, "4");
    versions.File("good.txt", None, None, "5");
    std::vector<PlannedEntry> plan;
    EXPECT_FALSE(versions.Plan(plan));
    // Five files but three faults: the device name, the name without a Big5 form, and the pair
    // a.txt and A.TXT, which counts once.
    EXPECT_NE(versions.Error.find("3 names in"), std::string::npos) << versions.Error;
    for (const char* part : {"new/aux.h: ", "smile", "new/a.txt: differs only in case"})
        EXPECT_NE(versions.Error.find(part), std::string::npos) << part << "\n" << versions.Error;
    EXPECT_EQ(versions.Error.find("good.txt"), std::string::npos) << versions.Error;
}

TEST(FolderRules, LinksToFilesStandForTheFile)
{
    Versions versions;
    versions.File("target.bin", "1", "1", "2");
    // The link has no counterpart in the old versions, so it is planned as an added file of its
    // own beside the patched target, which makes two entries.
    ASSERT_EQ(symlink(versions.Tree.Path("new/target.bin").c_str(), versions.Tree.Path("new/link.bin").c_str()), 0);
    std::vector<PlannedEntry> plan;
    ASSERT_TRUE(versions.Plan(plan)) << versions.Error;
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].Name, "link.bin");
    EXPECT_EQ(plan[0].Kind, PlanKind::Added);
}

TEST(FolderRules, AtMostTwentyOlderContents)
{
    for (const int count : {20, 21}) {
        SCOPED_TRACE(count);
        Versions versions;
        // Each version holds its own number as content, so no two links collapse and the chain is
        // as long as the count of versions: 20 is the last length that passes.
        for (int i = 1; i <= count; ++i) versions.Tree.Write("v" + std::to_string(i) + "/f.bin", std::to_string(i));
        versions.Tree.Write("new/f.bin", "new");
        std::vector<PlannedEntry> plan;
        const bool planned = versions.Plan(plan, {}, {}, count);
        if (count == 20) {
            ASSERT_TRUE(planned) << versions.Error;
            EXPECT_EQ(plan.at(0).Chain.size(), 20u);
        } else {
            EXPECT_FALSE(planned);
            EXPECT_NE(versions.Error.find("at most 20"), std::string::npos) << versions.Error;
            EXPECT_NE(versions.Error.find("f.bin"), std::string::npos) << versions.Error;
        }
    }
}

}  // namespace
