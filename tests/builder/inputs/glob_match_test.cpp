// The file patterns of --optional, --silent-optional, --keep and --exclude.
#include <gtest/gtest.h>

#include "builder/inputs/glob_match.h"

namespace {

struct GlobCase {
    const char* Pattern;
    const char* Path;
    bool Takes;
};

TEST(Patterns, TakeFilesAndFolders)
{
    const GlobCase cases[] = {
        {"*.log", "trace.log", true},
        {"*.log", "logs/old/trace.LOG", true},  // any folder, any case
        {"*.log", "trace.log.txt", false},
        {"?.ini", "a.ini", true},
        {"?.ini", "ab.ini", false},
        {"cache", "cache/x/y.bin", true},  // a folder name takes what lies below
        {"cache", "data/CACHE/y.bin", true},
        {"cache", "cached.bin", false},
        {"doc/old", "doc/old/a.txt", true},
        {"doc/old", "x/doc/old/a.txt", false},  // with "/": from the top
        {"doc/*.txt", "doc/a.txt", true},
        {"doc/*.txt", "doc/sub/a.txt", false},  // "*" stays within a name
        {"doc/**/*.txt", "doc/sub/deep/a.txt", true},
        {"doc/**/*.txt", "doc/a.txt", true},  // "**/" may be no folder at all
        {"/top.cfg", "top.cfg", true},
        {"/top.cfg", "sub/top.cfg", false},
        {"plugins/", "plugins/a.dll", true},
        {"**", "any/thing", true},
        {reinterpret_cast<const char*>(u8"許*.txt"), reinterpret_cast<const char*>(u8"資料/許可.TXT"), true},
    };
    for (const GlobCase& c : cases) {
        EXPECT_EQ(AnyPatternTakes({c.Pattern}, c.Path), c.Takes) << c.Pattern << " on " << c.Path;
    }
    EXPECT_FALSE(AnyPatternTakes({}, "a.txt"));
    EXPECT_TRUE(AnyPatternTakes({"*.dll", "*.txt"}, "a.txt"));
}

}  // namespace
