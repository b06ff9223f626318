// Making the folders above a file path and pruning the empty ones, with
// Big5 names whose trail byte is 0x5C ("許功蓋": B3 5C A5 5C BB 5C).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_ops.h"
#include "tests/tools/scratch_folder.h"

namespace {

using Names = std::vector<std::string>;

class FolderChainTest : public ::testing::Test {
protected:
    ScratchFolder scratch_;
};

TEST_F(FolderChainTest, MakesEveryFolderAboveTheFile)
{
    const struct {
        const char* name;
        const char* path;       // below the scratch folder
        const char* innermost;  // the deepest folder that must exist
    } cases[] = {
        {"backslashes", "a\\b\\c\\f.dll", "a\\b\\c"},
        {"slashes", "s/t/f.dll", "s\\t"},
        {"mixed", "m\\n/o\\f.dll", "m\\n\\o"},
        {"two separators in a row", "p\\\\q\\f.dll", "p\\q"},
        {"trailing component names the folder", "r\\x", "r"},
    };
    for (const auto& c : cases) {
        MakeParentFolders(scratch_.Join(c.path));
        EXPECT_TRUE(IsDirectory(scratch_.Join(c.innermost))) << c.name;
    }
    EXPECT_EQ(FolderEntries(scratch_.Path()), (Names{"a", "m", "p", "r", "s"}));
    EXPECT_EQ(FolderEntries(scratch_.Path() + "/a/b/c"), Names{}) << "the file itself is never made";
    EXPECT_EQ(FolderEntries(scratch_.Path() + "/r"), Names{});
}

TEST_F(FolderChainTest, BareNameMakesNothing)
{
    CurrentFolderScope here(scratch_.Path());
    MakeParentFolders("f.dll");
    MakeParentFolders("sub");
    EXPECT_EQ(FolderEntries(scratch_.Path()), Names{});
}

TEST_F(FolderChainTest, Big5NamesStayWhole)
{
    MakeParentFolders(scratch_.Join("許功蓋\\蓋\\f.txt"));
    EXPECT_TRUE(IsDirectory(scratch_.Join("許功蓋\\蓋")));
    // A split at a trail byte would have made a folder named by a lone lead.
    EXPECT_EQ(FolderEntries(scratch_.Path()), Names{"許功蓋"});
    EXPECT_EQ(FolderEntries(scratch_.Path() + "/許功蓋"), Names{"蓋"});

    ASSERT_TRUE(WriteNewFile(scratch_.Join("keep"), ""));
    RemoveEmptyParents(scratch_.Path(), scratch_.Join("許功蓋\\蓋\\f.txt"));
    EXPECT_EQ(FolderEntries(scratch_.Path()), Names{"keep"});
}

TEST_F(FolderChainTest, RemovesEmptyParentsInnermostFirst)
{
    ASSERT_TRUE(WriteNewFile(scratch_.Join("keep"), ""));
    MakeParentFolders(scratch_.Join("a\\b\\c\\f"));
    ASSERT_TRUE(IsDirectory(scratch_.Join("a\\b\\c")));

    // Outermost first, a would still hold b and stay.
    RemoveEmptyParents(scratch_.Path(), scratch_.Join("a\\b\\c\\f"));
    EXPECT_EQ(FolderEntries(scratch_.Path()), Names{"keep"});
}

TEST_F(FolderChainTest, KeepsFoldersThatHoldFiles)
{
    ASSERT_TRUE(WriteNewFile(scratch_.Join("keep"), ""));
    MakeParentFolders(scratch_.Join("a\\b\\c\\d\\f"));
    ASSERT_TRUE(WriteNewFile(scratch_.Join("a\\b\\other"), "x"));

    RemoveEmptyParents(scratch_.Path(), scratch_.Join("a\\b\\c\\d\\f"));
    EXPECT_FALSE(IsDirectory(scratch_.Join("a\\b\\c")));
    EXPECT_EQ(FolderEntries(scratch_.Path() + "/a/b"), Names{"other"});
    EXPECT_EQ(FolderEntries(scratch_.Path()), (Names{"a", "keep"}));

    // Nothing empty left: nothing goes.
    RemoveEmptyParents(scratch_.Path(), scratch_.Join("a\\b\\other"));
    EXPECT_EQ(ReadWholeFile(scratch_.Join("a\\b\\other")), "x");
}

TEST_F(FolderChainTest, PathsWithoutParentsRemoveNothing)
{
    CurrentFolderScope here(scratch_.Path());
    ASSERT_TRUE(CreateFolder("empty"));
    RemoveEmptyParents("", "empty");
    RemoveEmptyParents("", "\\empty");
    RemoveEmptyParents("", "");
    EXPECT_EQ(FolderEntries(scratch_.Path()), Names{"empty"});
}

// The installed folder is the top: an empty one stays, and so does every
// folder above it, however empty; a path outside it removes nothing.
TEST_F(FolderChainTest, NothingAtOrAboveTheTopGoes)
{
    const std::string top = scratch_.Join("outer\\top");
    MakeParentFolders(top + "\\a\\b\\f");
    for (const std::string& form : {top, top + "\\"}) {
        SCOPED_TRACE(form);
        MakeParentFolders(top + "\\a\\b\\f");
        RemoveEmptyParents(form, form + "\\a\\b\\f");
        EXPECT_TRUE(IsDirectory(top));
        EXPECT_EQ(FolderEntries(scratch_.Path() + "/outer/top"), Names{});
    }
    MakeParentFolders(scratch_.Join("else\\x\\f"));
    RemoveEmptyParents(top, scratch_.Join("else\\x\\f"));
    EXPECT_TRUE(IsDirectory(scratch_.Join("else\\x")));
}

}  // namespace
