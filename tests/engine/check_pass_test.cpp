// The check pass: the already-updated test, the search for a source (the
// installed file, then the backup copy), chains of variants started at any
// point, verification, optional files, added files, and the scratch folder.
#include <gmock/gmock.h>

#include "engine/check_pass.h"
#include "engine/folder_resolution.h"
#include "engine/passes.h"
#include "engine/scratch_folder.h"
#include "messages/output_log.h"
#include "support/file_ops.h"
#include "tests/engine/engine_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// OldVersion and MidVersion are both 46 characters long, so size cannot tell them apart and a
// match rests on the content. NewVersion has 50, so a rebuilt file also changes in length.
constexpr char OldVersion[] = "version one of the library, with a common tail";
constexpr char MidVersion[] = "version two of the library, with a common tail";
constexpr char NewVersion[] = "version three: the new library, with a common tail";

class CheckPass : public EngineTest {
protected:
    ResultCode RunCheckPass()
    {
        const ResultCode resolved = ResolveTargetFolders(run_, shownFolder_);
        if (resolved != ResultCode::Ok) return resolved;
        return ForEachFolder(run_, BuildEntry, PassMode::StopAtFirstError);
    }
    std::string Scratch() const { return run_.Folders[0].ScratchFolder; }
    std::string Staged(const std::string& name) const { return ReadWholeFile(Scratch() + "\\" + name); }
    // What the scratch folder holds besides the mark that it is ours.
    std::vector<std::string> ScratchEntries() const
    {
        std::vector<std::string> entries = FolderEntries(Scratch());
        std::erase(entries, ScratchMarkName);
        return entries;
    }
};

}  // namespace

TEST_F(CheckPass, InstalledNewVersionIsNotRebuilt)
{
    Install("a.dll", NewVersion);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {OldVersion, NewVersion}));
    UseSection("bak", entries);

    EXPECT_EQ(RunCheckPass(), ResultCode::Ok);
    EXPECT_THAT(LogText(), HasSubstr("正準備更新檔案 \"a.dll\":"));
    EXPECT_THAT(LogText(), HasSubstr("(檔案早已更新)"));
    EXPECT_EQ(Scratch(), target_.Join("PATCH0.TMP"));
    EXPECT_TRUE(ScratchEntries().empty());
    EXPECT_EQ(Content("a.dll"), NewVersion);
}

TEST_F(CheckPass, ChainStartsAtTheFirstMatchingVariantAndLeavesOnlyTheNewFile)
{
    const char* versions[] = {"the first version of it", "the second version of it", "the third version of it"};
    for (int start = 0; start < 3; ++start) {
        // Starting at versions[start] leaves 3 - start steps, and the last of them writes a.dll
        // itself: start 0 makes two intermediate files, start 1 makes one and start 2 none.
        const char* installed = versions[start];
        SCOPED_TRACE(installed);
        Install("a.dll", installed);
        // One intermediate file per variant before the last, named in turn
        // after the one this call takes.
        std::string before;
        // The call is made for its side effect: it takes the next of the two alternating names and
        // stores it in before. The file goes into work_ and not the scratch folder, so
        // ScratchEntries does not show it.
        ScopedFile(NextIntermediateFile(work_.Path(), before)).Reset();
        const int intermediates = 2 - start;
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {versions[0], versions[1], versions[2], NewVersion}));
        // The next record must be read where the chain's streams end.
        AddAdded(entries, "after.txt", "read after the chain");
        UseSection("bak", entries);

        ASSERT_EQ(RunCheckPass(), ResultCode::Ok);
        EXPECT_EQ(Staged("a.dll"), NewVersion);
        EXPECT_EQ(Staged("after.txt"), "read after the chain");
        // Every intermediate file is gone once the next variant has read it.
        EXPECT_EQ(ScratchEntries(), (std::vector<std::string>{"a.dll", "after.txt"}));
        EXPECT_EQ(Content("a.dll"), installed);
        std::string after;
        ScopedFile(NextIntermediateFile(work_.Path(), after)).Reset();
        // The names alternate between two, so a call repeats this earlier name when an odd number
        // of calls lies between. With start 1 there is one intermediate file and after equals
        // before; with start 0 or 2 they differ. One file too many or too few would flip the
        // result.
        EXPECT_EQ(after == before, intermediates % 2 == 1);
        ASSERT_TRUE(DeleteForced(Scratch() + "\\a.dll"));
        ASSERT_TRUE(DeleteForced(Scratch() + "\\after.txt"));
    }
}

TEST_F(CheckPass, IntermediateNamesAlternateAndReplaceLeftovers)
{
    const std::string scratch = target_.Path();
    std::string first;
    std::string second;
    std::string third;
    ScopedFile a(NextIntermediateFile(scratch, first));
    ScopedFile b(NextIntermediateFile(scratch, second));
    ASSERT_TRUE(a && b);
    a.Reset();
    b.Reset();
    EXPECT_NE(first, second);
    // Which name comes first depends on calls made earlier in the process, so either order is
    // accepted.
    for (const std::string* path : {&first, &second}) {
        EXPECT_TRUE(*path == scratch + "\\QRVTMP1.TMP" || *path == scratch + "\\QRVTMP2.TMP") << *path;
    }
    // The name used two calls ago comes back, and a leftover under it is replaced.
    ASSERT_TRUE(DeleteForced(first));
    ASSERT_TRUE(WriteNewFile(first, "leftover"));
    ScopedFile c(NextIntermediateFile(scratch, third));
    ASSERT_TRUE(c);
    EXPECT_EQ(third, first);
    EXPECT_EQ(FileLength(c.Get()), 0);
}

TEST_F(CheckPass, BackupCopyIsTheSourceWhenTheInstalledFileIsAnotherVersion)
{
    Install("a.dll", "a version that no variant accepts");
    Install("bak\\a.dll", OldVersion);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {OldVersion, NewVersion}));
    UseSection("bak", entries);

    EXPECT_EQ(RunCheckPass(), ResultCode::Ok);
    EXPECT_EQ(Staged("a.dll"), NewVersion);
    EXPECT_THAT(LogText(), HasSubstr("完畢"));
}

TEST_F(CheckPass, MissingInstalledFileIsNotLookedForInTheBackupFolder)
{
    // The backup copy would match the variant, so the failure comes from the installed file being
    // absent. In the test above, an installed file that does not match is enough for the backup
    // copy to be tried.
    Install("bak\\a.dll", OldVersion);
    ByteVector entries;
    AddPatched(entries, PatchedChain("a.dll", {OldVersion, NewVersion}));
    UseSection("bak", entries);

    EXPECT_EQ(RunCheckPass(), ResultCode::RequiredFileFailed);
    EXPECT_THAT(LogText(), HasSubstr("(檔案來源不符)"));
    EXPECT_TRUE(ScratchEntries().empty());
}

TEST_F(CheckPass, FileWithoutSourceFailsOrWarnsByItsFlags)
{
    constexpr uint8_t Optional = 0x02;
    constexpr uint8_t Quiet = 0x04;
    // Optional decides the result and Quiet the warning: Quiet alone still fails, and both
    // together succeed without a warning.
    struct Case {
        uint8_t Flags;
        ResultCode Result;
        bool Warned;
    } const cases[] = {
        {0, ResultCode::RequiredFileFailed, false},
        {Quiet, ResultCode::RequiredFileFailed, false},
        {Optional, ResultCode::Ok, true},
        {Optional | Quiet, ResultCode::Ok, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Flags));
        // Text from the case before would spoil this one: the warning of the Optional case must
        // not be found when Optional | Quiet runs after it.
        ResetLog();
        Install("a.dll", OldVersion);
        ByteVector entries;
        AddPatched(entries, PatchedChain("a.dll", {NewVersion}, 0, c.Flags));  // no variant at all
        AddAdded(entries, "b.txt", "b");
        UseSection("bak", entries);

        EXPECT_EQ(RunCheckPass(), c.Result);
        EXPECT_THAT(LogText(), HasSubstr("(檔案來源不符)"));
        EXPECT_EQ(LogText().find("警告!! 無法建立新檔") != std::string::npos, c.Warned);
        // Whatever the result, nothing is staged for the file itself.
        EXPECT_EQ(ReadWholeFile(Scratch() + "\\a.dll"), "<missing>");
        (void)DeleteForced(Scratch() + "\\b.txt");
    }
}

TEST_F(CheckPass, RebuiltFileThatDiffersFromTheNewVersionIsAChecksumMismatch)
{
    // Each case changes one recorded value and leaves the other correct, so comparing the checksum
    // alone or the size alone would miss one of them. The rebuilt bytes themselves are NewVersion.
    struct Case {
        const char* What;
        uint32_t CrcChange;
        int32_t SizeChange;
    } const cases[] = {{"checksum", 1, 0}, {"size", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Install("a.dll", OldVersion);
        PatchedFileFields entry = PatchedChain("a.dll", {OldVersion, NewVersion});
        entry.NewCrc ^= c.CrcChange;
        entry.NewSize += c.SizeChange;
        ByteVector entries;
        AddPatched(entries, entry);
        UseSection("bak", entries);

        EXPECT_EQ(RunCheckPass(), ResultCode::ChecksumMismatch);
        // The wrong file stays for the clean-up pass.
        EXPECT_EQ(ScratchEntries(), (std::vector<std::string>{"a.dll"}));
        ASSERT_TRUE(DeleteForced(Scratch() + "\\a.dll"));
    }
}

TEST_F(CheckPass, EntryWindowIsLeftOutOfTheTestAndOfTheVerification)
{
    const std::string newer = "HEADER[2024-06-01]BODY of the new version";
    // "HEADER" fills offsets 0 to 5 and "[2024-06-01]" the 12 bytes from 6 to 17, so the body
    // starts at 18.
    const ExcludedWindow window{6, 12};  // the bracketed date
    const auto withWindow = [&](std::string_view installed) {
        PatchedFileFields entry = PatchedChain("a.dll", {installed, newer});
        entry.EntryFlags = 0x01;  // HasWindows
        entry.Window = window;
        // The checksum has to be taken with the same window that the entry carries; the whole-file
        // value would not match what the pass computes.
        entry.NewCrc = Crc32Of(Bytes(newer), window);
        return entry;
    };

    // Rebuilt: the whole file's checksum differs from NewCrc, the windowed one agrees.
    Install("a.dll", OldVersion);
    ByteVector entries;
    AddPatched(entries, withWindow(OldVersion));
    UseSection("bak", entries);
    EXPECT_EQ(RunCheckPass(), ResultCode::Ok);
    EXPECT_EQ(Staged("a.dll"), newer);
    ASSERT_TRUE(DeleteForced(Scratch() + "\\a.dll"));

    // Installed with another date only: already up to date.
    ResetLog();
    // The date has the same length as the one in newer, so the size and the bytes outside the
    // window agree. The section set above is still in use.
    Install("a.dll", "HEADER[1999-12-31]BODY of the new version");
    EXPECT_EQ(RunCheckPass(), ResultCode::Ok);
    EXPECT_THAT(LogText(), HasSubstr("(檔案早已更新)"));
    EXPECT_TRUE(ScratchEntries().empty());
}

TEST_F(CheckPass, FailedDecodeRemovesItsIntermediateFileAtOnce)
{
    Install("a.dll", OldVersion);
    PatchedFileFields entry = PatchedChain("a.dll", {OldVersion, MidVersion, NewVersion});
    // The chain needs two variants here: the first writes an intermediate file and not a.dll, so
    // that is the step that fails. No clean-up pass runs, so the empty scratch folder shows that
    // the check pass deleted the file itself.
    entry.Variants[0].Record.RunPieceSize = 0;  // its run commands cannot be decoded
    ByteVector entries;
    AddPatched(entries, entry);
    UseSection("bak", entries);

    EXPECT_EQ(RunCheckPass(), ResultCode::DamagedPackage);
    EXPECT_TRUE(ScratchEntries().empty());
}

TEST_F(CheckPass, AddedFilesAreStagedAsTheyAre)
{
    Install("a.txt", "whatever is installed");
    ByteVector entries;
    AddAdded(entries, "a.txt", "the added content");
    // An empty file must still be made, with its folder: Staged would give "<missing>" and not ""
    // if it were skipped.
    AddAdded(entries, "sub\\empty.txt", "");
    UseSection("bak", entries);

    EXPECT_EQ(RunCheckPass(), ResultCode::Ok);
    EXPECT_EQ(Staged("a.txt"), "the added content");
    EXPECT_EQ(Staged("sub\\empty.txt"), "");
    EXPECT_EQ(Content("a.txt"), "whatever is installed");
}

TEST_F(CheckPass, ScratchFolderIsTheFirstFreePatchName)
{
    std::string scratch;
    ASSERT_TRUE(CreateFolder(Installed("PATCH0.TMP")));
    ASSERT_TRUE(CreateFolder(Installed("PATCH1.TMP")));
    EXPECT_EQ(CreateScratchFolder(target_.Path(), scratch), ResultCode::Ok);
    EXPECT_EQ(scratch, target_.Join("PATCH2.TMP"));
    EXPECT_TRUE(IsDirectory(scratch));

    // A missing target folder is never made, nor anything above it.
    const std::string deeper = target_.Join("new\\deeper");
    EXPECT_EQ(CreateScratchFolder(deeper, scratch), ResultCode::ScratchFolderDenied);
    EXPECT_FALSE(IsDirectory(target_.Join("new")));
}

TEST_F(CheckPass, PlainFileInTheWayOfTheScratchFolderDeniesTheScratchFolder)
{
    // A file named PATCH0.TMP ends the search with an error; PATCH1.TMP is not used although it is
    // free.
    Install("PATCH0.TMP", "a file, not a folder");
    ByteVector entries;
    AddAdded(entries, "a.txt", "content");
    UseSection("bak", entries);

    EXPECT_EQ(RunCheckPass(), ResultCode::ScratchFolderDenied);
    EXPECT_EQ(Scratch(), target_.Join("PATCH0.TMP"));
    EXPECT_THAT(LogText(), Not(HasSubstr("正準備更新檔案")));
    EXPECT_EQ(Content("PATCH0.TMP"), "a file, not a folder");
}
