// The guards of `qrvbuild make` against easy, costly mistakes: outputs that
// would overwrite inputs, packages that would retire an installation,
// patterns that take nothing, limits found before the long work, the stub's
// processor, the dry run and the registry keys that must exist.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "builder/inputs/make_checks.h"
#include "builder/inspecting/package_inspect.h"
#include "builder/making/package_make.h"
#include "builder/reading/package_reading.h"
#include "builder/writing/package_writer.h"
#include "builder/making/progress_bar.h"
#include "tests/builder/builder_fixture.h"
#include "package/stub_format.h"

namespace {

// A stand-in stub with a PE header naming the machine, and the stub's mark.
std::vector<uint8_t> StubFor(uint16_t machine)
{
    // Just enough of a PE image to be recognised: "MZ" at the start, the header offset 0x80 at
    // 0x3C, "PE" at that offset, and the machine as two bytes, low byte first, at 0x84. For 0x8664
    // these are 0x64 and 0x86. The mark goes at 0xC0, clear of the header fields.
    std::vector<uint8_t> image(0x100, 0);
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = 0x80;
    image[0x80] = 'P';
    image[0x81] = 'E';
    image[0x84] = static_cast<uint8_t>(machine);
    image[0x85] = static_cast<uint8_t>(machine >> 8);
    std::copy_n(StubMark::Text, StubMark::Size, &image[0xC0]);
    return image;
}

// One old version and one new version that differ in app.exe and data.bin and share readme.txt, so
// a plain make has two patched files and nothing added or retired. Tests change the tree or the
// options from there and call Make.
class MakeChecksTest : public ::testing::Test {
protected:
    // Some tests call this again to restore the starting point. It rewrites its own files and
    // options but deletes nothing and leaves other options alone, so those tests clear the folders
    // or the options themselves first.
    void SetUp() override
    {
        tree.Write("stub.exe", StubFor(0x8664));
        options.StubPath = tree.Path("stub.exe");
        options.OutputPath = tree.Path("out/patch.exe");
        tree.MakeFolder("out");
        options.OldFolders = {tree.Path("v1")};
        options.NewFolder = tree.Path("new");
        options.Level = CompressionLevel::Fast;
        tree.Write("v1/app.exe", RandomBytes(3000, 1));
        tree.Write("v1/readme.txt", "read me");
        tree.Write("v1/data.bin", "data");
        // The same seed as the old app.exe, then one flipped bit: the file is patched, with a tiny
        // difference.
        std::vector<uint8_t> app = RandomBytes(3000, 1);
        app[10] ^= 1;
        tree.Write("new/app.exe", app);
        tree.Write("new/readme.txt", "read me");
        tree.Write("new/data.bin", "data 2");
    }

    bool Make()
    {
        // Tests print and search the error after each call, so text from an earlier make must not
        // remain.
        error.clear();
        return MakePackage(options, summary, error);
    }

    std::string Content(const std::string& relative) const
    {
        std::vector<uint8_t> bytes;
        // EXPECT and not ASSERT, because the function returns a value and ASSERT can only be used
        // where the return type is void.
        EXPECT_TRUE(ReadWholeFile(tree.Path(relative), bytes)) << relative;
        return std::string(bytes.begin(), bytes.end());
    }

    TempTree tree;
    MakeOptions options;
    MakeSummary summary;
    std::string error;
};

TEST_F(MakeChecksTest, OutputThatWouldOverwriteAnInputIsRefused)
{
    struct Case {
        const char* Name;
        std::function<void(TempTree&, MakeOptions&)> Setup;
        // Where the output would be a new file, as with v1/patch.exe, this is another file of the
        // same folder, since there is nothing at the output path to compare.
        const char* Victim;  // the input that must stay as it was
    };
    const Case cases[] = {
        {"a file of the new folder", [](TempTree& t, MakeOptions& o) { o.OutputPath = t.Path("new/app.exe"); },
         "new/app.exe"},
        {"a new file in an old folder", [](TempTree& t, MakeOptions& o) { o.OutputPath = t.Path("v1/patch.exe"); },
         "v1/readme.txt"},
        {"the new folder through a link",
         [](TempTree& t, MakeOptions& o) {
             // The output path now has no textual relation to the new folder, so a comparison of
             // path strings would let it through; the link has to be resolved.
             std::filesystem::create_directory_symlink(t.Path("new"), t.Path("out/link"));
             o.OutputPath = t.Path("out/link/readme.txt");
         },
         "new/readme.txt"},
        {"the stub", [](TempTree& t, MakeOptions& o) { o.OutputPath = t.Path("stub.exe"); }, "stub.exe"},
        {"the stub through a link",
         [](TempTree& t, MakeOptions& o) {
             std::filesystem::create_symlink(t.Path("stub.exe"), t.Path("out/s.exe"));
             o.OutputPath = t.Path("out/s.exe");
         },
         "stub.exe"},
        {"the description",
         [](TempTree& t, MakeOptions& o) {
             t.Write("notes.txt", "notes");
             o.DescriptionPath = t.Path("notes.txt");
             // Another spelling of the description's own path: the ".." has to be resolved before
             // the two can be seen to be one file.
             o.OutputPath = t.Path("out/../notes.txt");
         },
         "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the links that an earlier case made in "out". remove_all deletes a link itself
        // and does not follow it, so the new folder behind it survives.
        std::filesystem::remove_all(tree.Path("out"));
        tree.MakeFolder("out");
        // SetUp does not touch DescriptionPath and other options, so a reset is needed before it.
        options = MakeOptions{};
        SetUp();
        c.Setup(tree, options);
        // Read after the case's setup and before the make, so that the comparison below covers
        // what the make did and nothing else.
        const std::string before = Content(c.Victim);
        EXPECT_FALSE(Make());
        EXPECT_NE(error.find("-o "), std::string::npos) << error;
        EXPECT_EQ(Content(c.Victim), before);
    }
}

TEST_F(MakeChecksTest, RetiringMostOfAnOldVersionNeedsItsFlag)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Remove;  // files taken from the new folder
        bool Refused;
    };
    // The old version has three files. Losing two or three of them needs the flag, losing one does
    // not.
    const Case cases[] = {
        {"an empty new folder", {"app.exe", "readme.txt", "data.bin"}, true},
        {"two of three files gone", {"readme.txt", "data.bin"}, true},
        {"one of three files gone", {"data.bin"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // SetUp writes files but deletes none, so what an earlier case left in these folders has
        // to go first, above all a patch.exe that would spoil the check for a missing output.
        std::filesystem::remove_all(tree.Path("new"));
        std::filesystem::remove_all(tree.Path("out"));
        SetUp();
        tree.MakeFolder("new");
        // Deleted after SetUp, which has just written them. The folder itself stays, so the first
        // case is an empty new folder and not a missing one.
        for (const std::string& name : c.Remove) std::filesystem::remove(tree.Path("new/" + name));
        // The options carry over between cases, and the refused ones end with this flag set.
        options.AllowRetireAll = false;
        EXPECT_EQ(Make(), !c.Refused) << error;
        if (c.Refused) {
            EXPECT_NE(error.find("--allow-retire-all"), std::string::npos) << error;
            EXPECT_FALSE(tree.Exists("out/patch.exe"));
            // The same folders pass once the flag is given, which shows that the refusal had no
            // other cause.
            options.AllowRetireAll = true;
            EXPECT_TRUE(Make()) << error;
            EXPECT_EQ(summary.Retired, static_cast<int>(c.Remove.size()));
        }
    }
}

TEST_F(MakeChecksTest, WarnsOfPatternsThatTakeNothingAndOfNothingToDo)
{
    tree.Write("v1/logs/a.log", "log");
    tree.Write("new/cache/x.tmp", "tmp");
    // In this list and the next two, one pattern takes something and the other does not.
    // readme.txt exists but is unchanged, and --optional counts patched files alone, so it is
    // warned about as well. The warnings come in the order exclude, keep, optional,
    // silent-optional.
    options.Exclude = {"cache", "*.bak"};
    options.Keep = {"logs", "user.cfg"};
    options.Optional = {"app.exe", "readme.txt"};
    options.SilentOptional = {"*.dll"};
    ASSERT_TRUE(Make()) << error;
    EXPECT_EQ(summary.Warnings,
              (std::vector<std::string>{"--exclude \"*.bak\" leaves out nothing",
                                        "--keep \"user.cfg\" keeps nothing: no old file that the new version lacks "
                                        "matches it",
                                        "--optional \"readme.txt\" takes no patched file",
                                        "--silent-optional \"*.dll\" takes no patched file"}));

    // Given to Warn before the encoding: the output's place is taken, but
    // nothing is written into it yet.
    std::vector<std::string> early;
    // A folder of its own, so that whatever the callback finds in it comes from this make.
    tree.MakeFolder("early");
    options.OutputPath = tree.Path("early/patch.exe");
    options.Warn = [&](const std::string& warning) {
        early.push_back(warning);
        EXPECT_FALSE(tree.Exists("early/patch.exe"));
        for (const auto& file : std::filesystem::directory_iterator(tree.Path("early")))
            EXPECT_EQ(file.file_size(), 0u) << file.path();
    };
    ASSERT_TRUE(Make()) << error;
    EXPECT_EQ(early, summary.Warnings);

    // The reset also drops the Warn callback, which would go on adding to the list and checking
    // the "early" folder.
    options = MakeOptions{};
    // The old log would otherwise be retired and the new cache file added, now that the patterns
    // are gone, and the package would have something to do.
    std::filesystem::remove_all(tree.Path("v1/logs"));
    std::filesystem::remove_all(tree.Path("new/cache"));
    SetUp();
    // With these two contents put back, old and new are equal. The make still succeeds and says so
    // in a warning.
    tree.Write("new/data.bin", "data");
    tree.Write("new/app.exe", RandomBytes(3000, 1));
    ASSERT_TRUE(Make()) << error;
    EXPECT_EQ(summary.Warnings,
              std::vector<std::string>{"the new version equals every old version: the package has nothing to do"});
}

TEST_F(MakeChecksTest, EmptyFoldersThePackageCannotShapeAreNamed)
{
    tree.MakeFolder("new/fresh/empty");        // not made: v1 lacks it
    tree.MakeFolder("v1/both");                // empty in both: nothing to say
    tree.MakeFolder("new/both");
    tree.Write("v1/gone/x.txt", "x");          // its files retired, the folder stays
    // Only the topmost folder is named: gone/deep/ lies below gone/ and does not appear in the
    // warning.
    tree.Write("v1/gone/deep/y.txt", "y");
    tree.MakeFolder("v1/idle");                // empty, and gone from the new version
    tree.Write("v1/kept/user.cfg", "mine");    // held by a kept file: stays, not empty
    options.Keep = {"user.cfg"};
    ASSERT_TRUE(Make()) << error;
    EXPECT_EQ(summary.Warnings,
              (std::vector<std::string>{
                  "empty folders of the new version are not made where an old version lacks them (a package makes "
                  "folders only for the files in it): fresh/empty/",
                  "folders the new version no longer has stay behind, empty (a package retires files but never "
                  "removes a folder): gone/, idle/"}));
}

TEST_F(MakeChecksTest, PathsPastTheWindowsLimitAreWarnedAboutOrRefused)
{
    // 181 bytes of name: below an install folder of L bytes the longest
    // path is L + 1 + "PATCH0.TMP\QRVOLD.TMP\" (22) + 181.
    const std::string name = std::string(100, 'd') + "/" + std::string(80, 'f');
    tree.Write("new/" + name, "long");
    // This name is cut to 179 bytes, two fewer than the other. It passes the limit too wherever
    // the long one does here, and so becomes the "1 more past it" of the messages.
    tree.Write("new/" + name.substr(0, 179), "a little shorter");
    // Must live as long as the cases, which keep a pointer to its characters.
    const std::string longBackup(30, 'b');
    struct Case {
        const char* Name;
        int InstallFolderLength;
        int MaxPath;
        const char* Backup;
        const char* Target;
        const char* Expected;  // in the warning or the error; "" for none
        bool Refused;
    };
    // The default gives 60 + 1 + 22 + 181 = 264, past 259; a folder of 50 gives 254, which fits.
    // With the long backup folder the path through it is the longer one: 50 + 1 + 31 + 181 = 263.
    // Passing Windows' limit brings a warning, while passing --max-path refuses the make: 254 is
    // over 250.
    const Case cases[] = {
        {"default folder of 60", 0, 0, "BACKUP", "user",
         "comes to 264 bytes (and 1 more past it), past Windows' limit of 259", false},
        {"a folder of 50", 50, 0, "BACKUP", "user", "", false},
        {"the Windows folder", 0, 0, "BACKUP", "windows", "", false},
        {"a long backup folder", 50, 0, longBackup.c_str(), "user", "comes to 263 bytes (and 1 more past it), past", false},
        {"--max-path", 50, 250, "BACKUP", "user", "comes to 254 bytes (and 1 more past it), past --max-path 250",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        options.InstallFolderLength = c.InstallFolderLength;
        options.MaxPath = c.MaxPath;
        options.BackupFolder = c.Backup;
        options.Target = c.Target;
        // A package left by an earlier case would hide whether this one wrote any.
        std::filesystem::remove(tree.Path("out/patch.exe"));
        const bool made = Make();
        EXPECT_EQ(made, !c.Refused) << error;
        // The text may be a warning or the error, depending on the case, so both are gathered and
        // searched as one.
        std::string said = made ? "" : error;
        for (const std::string& warning : summary.Warnings) said += warning;
        if (*c.Expected == 0) {
            EXPECT_EQ(said.find("longest path"), std::string::npos) << said;
            continue;
        }
        EXPECT_NE(said.find(name + ": its longest path"), std::string::npos) << said;
        EXPECT_NE(said.find(c.Expected), std::string::npos) << said;
        if (c.Refused) {
            EXPECT_FALSE(tree.Exists("out/patch.exe"));
        }
    }
}

TEST_F(MakeChecksTest, TooLittleMemoryStopsTheMakeBeforeTheLongWork)
{
    tree.Write("new/added.bin", RandomBytes(5000, 2));
    // A patched Windows program counts 10 times its largest content, other
    // files 7 times: the program's first bytes tell it.
    std::vector<uint8_t> program = RandomBytes(3000, 1);
    // These two bytes alone turn the data into a program for the estimate; the rest stays random.
    program[0] = 'M';
    program[1] = 'Z';
    std::vector<uint8_t> programV2 = program;
    programV2[10] ^= 1;
    struct Case {
        const char* Available;  // QRVBUILD_MEMORY_AVAILABLE_MB
        bool Program;
        bool Made;
    };
    // The program case comes last because it overwrites app.exe in both folders, and nothing puts
    // the plain data back.
    for (const Case c : {Case{"1", false, false}, Case{"100", false, true}, Case{"1", true, false}}) {
        SCOPED_TRACE(std::string(c.Available) + (c.Program ? " program" : " data"));
        if (c.Program) {
            tree.Write("v1/app.exe", program);
            tree.Write("new/app.exe", programV2);
        }
        ASSERT_EQ(setenv("QRVBUILD_MEMORY_AVAILABLE_MB", c.Available, 1), 0);
        std::filesystem::remove(tree.Path("out/patch.exe"));
        EXPECT_EQ(Make(), c.Made) << error;
        EXPECT_EQ(tree.Exists("out/patch.exe"), c.Made);
        // 12 MiB for the program, 10 or 7 times the largest patched file, 2.5 times the added ones.
        const int factor = c.Program ? 10 : 7;
        // For plain data this is 12582912 + 21000 + 12500 = 12616412 bytes, a little over 12 MiB,
        // which the message rounds up to 13. Multiplying by 5 before halving keeps 2.5 times in
        // whole numbers.
        EXPECT_EQ(summary.MemoryNeed, (12 << 20) + 3000 * factor + 5000 * 5 / 2);
        if (!c.Made) {
            EXPECT_NE(error.find("needs about 13 MiB of memory (" + std::to_string(factor) + " times"),
                      std::string::npos) << error;
            EXPECT_NE(error.find("and 1 MiB is available"), std::string::npos) << error;
        }
    }
    // The variable belongs to the whole process, so later tests would otherwise be measured
    // against this pretended amount.
    unsetenv("QRVBUILD_MEMORY_AVAILABLE_MB");
}

TEST_F(MakeChecksTest, OutputPlaceAndSizesAreCheckedBeforeTheLongWork)
{
    // An output folder that is missing is found before a fault of the
    // folders, which only the scan finds.
    tree.Write("new/A.txt", "x");
    // Two names that differ only in case, a fault of the folder. Both faults are present, so the
    // message tells which check came first.
    tree.Write("new/a.TXT", "y");
    options.OutputPath = tree.Path("none/patch.exe");
    EXPECT_FALSE(Make());
    EXPECT_NE(error.find("none/patch.exe: cannot be written: No such file or directory"), std::string::npos) << error;
    // The clash has to go, or the scan would stop the next make before the sizes are added up.
    std::filesystem::remove(tree.Path("new/a.TXT"));

    // Added contents past the payload's 2 GiB, in sparse files that are
    // never read.
    options.OutputPath = tree.Path("out/patch.exe");
    // Each file is 1 GiB and thus below the limit for a single file; it is their sum that is too
    // much.
    for (const char* name : {"new/big1.bin", "new/big2.bin"}) {
        tree.Write(name, "");
        ASSERT_EQ(truncate(tree.Path(name).c_str(), int64_t{1} << 30), 0);
    }
    EXPECT_FALSE(Make());
    EXPECT_NE(error.find("at most 2 GiB"), std::string::npos) << error;
    // The place taken for the output is given up again when the make fails, so not even an empty
    // file remains.
    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("out")));
}

TEST_F(MakeChecksTest, UnreadableFilesAreNamedWithTheCause)
{
    ASSERT_EQ(chmod(tree.Path("new/data.bin").c_str(), 0), 0);
    // Root reads every file: the make then runs in a child as "nobody",
    // which may read the tree and write the output folder.
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        // Another user needs to pass through these folders and to read them; without that the make
        // would fail on a folder instead of on data.bin.
        for (const char* folder : {"", "v1", "new"}) ASSERT_EQ(chmod(tree.Path(folder).c_str(), 0755), 0);
        ASSERT_EQ(chmod(tree.Path("out").c_str(), 0777), 0);
    }
    // After a fork the child's error string is a separate copy, so its text comes back through
    // this pipe.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Without root there is no fork: the value 0 sends this process itself into the child's
    // branch, and error is then already in place.
    const pid_t child = asRoot ? fork() : 0;
    if (child == 0) {
        // Status 3 keeps a failed change of user apart from the make's own result, which is 0 for
        // the expected failure and 1 for a success.
        if (asRoot && setuid(65534) != 0) _exit(3);
        const bool made = Make();
        const ssize_t n = write(pipeEnds[1], error.data(), error.size());
        (void)n;
        // _exit ends the copied test process at once, without exit handlers and without flushing
        // the stdio buffers it inherited, which would print the test's output twice.
        if (asRoot) _exit(made ? 1 : 0);
        close(pipeEnds[1]);
        EXPECT_FALSE(made);
    } else {
        // The parent's own writing end must be closed, or a read from an empty pipe would wait for
        // ever instead of reporting its end.
        close(pipeEnds[1]);
        int status = 0;
        // The child is awaited before its text is read. This works as long as the error fits into
        // the pipe's buffer; a longer one would block the child in write and the parent here.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the make succeeded or could not become nobody";
        char buffer[1024];
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        // A failed read gives -1, which becomes an empty error here and so fails the check below
        // instead of turning into a huge length.
        error.assign(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    close(pipeEnds[0]);
    EXPECT_NE(error.find("new/data.bin: cannot be read: Permission denied"), std::string::npos) << error;
}

TEST_F(MakeChecksTest, ArchMustMatchTheStub)
{
    struct Case {
        uint16_t Machine;
        const char* Arch;
        bool Ok;
        const char* Shown;
    };
    // Both machines with a matching, a contrary and an empty --arch. The empty one accepts
    // whichever stub is given.
    const Case cases[] = {
        {0x14C, "x86", true, "x86"},   {0x8664, "x64", true, "x64"},  {0x14C, "x64", false, "x86"},
        {0x8664, "x86", false, "x64"}, {0x8664, "", true, "x64"},     {0x14C, "", true, "x86"},
    };
    // The output is not removed between cases, so a make also has to replace the package of an
    // earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Machine) + " " + c.Arch);
        tree.Write("stub.exe", StubFor(c.Machine));
        options.Arch = c.Arch;
        EXPECT_EQ(Make(), c.Ok) << error;
        // Checked before the result is looked at: the stub's processor is reported for a refused
        // make too.
        EXPECT_EQ(summary.StubArch, c.Shown);
        if (!c.Ok) {
            EXPECT_NE(error.find(std::string("--arch ") + c.Arch), std::string::npos) << error;
            continue;
        }
        PackageContents contents;
        ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
        // Closed before the contents are used, so StubArch and the inspection text have to come
        // from what OpenPackage has already read.
        ClosePackage(contents);
        EXPECT_EQ(contents.StubArch, c.Shown);
        EXPECT_NE(InspectText(contents).find(std::string("stub:            ") + c.Shown), std::string::npos);
    }
}

TEST_F(MakeChecksTest, TheStubCarriedInMemoryServesWithoutAFile)
{
    const std::vector<uint8_t> image = StubFor(0x14C);
    options.StubPath.clear();
    options.StubImage = image;
    options.StubName = "the carried stub";
    ASSERT_TRUE(Make()) << error;
    std::vector<uint8_t> package;
    ASSERT_TRUE(ReadWholeFile(options.OutputPath, package));
    ASSERT_GT(package.size(), image.size());
    // The package begins with the stub's bytes unchanged, and the rest follows them.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), package.begin()));

    // The same stub from a file gives the same bytes.
    tree.Write("stub.exe", image);
    options.StubPath = tree.Path("stub.exe");
    options.StubImage = {};
    // A second path also shows that the output's name does not enter the package, as both results
    // must be equal to the last byte.
    options.OutputPath = tree.Path("out/second.exe");
    ASSERT_TRUE(Make()) << error;
    std::vector<uint8_t> second;
    ASSERT_TRUE(ReadWholeFile(options.OutputPath, second));
    EXPECT_EQ(second, package);
}

TEST_F(MakeChecksTest, DryRunListsThePlanAndWritesNothing)
{
    tree.Write("v1/old.txt", "gone");
    tree.Write("v1/user.cfg", "kept");
    tree.Write("new/sub/new.txt", "fresh");
    options.Keep = {"user.cfg"};
    options.Optional = {"app.exe"};
    // A dry run needs no output path.
    options.OutputPath.clear();
    options.DryRun = true;
    ASSERT_TRUE(Make()) << error;
    // readme.txt is unchanged and not listed. The total counts the full new contents of patched
    // and added files, 3000 + 6 + 5 = 3011, and leaves out the kept file.
    EXPECT_EQ(summary.Listing, "patch   app.exe  3000 bytes from 1 older content (3000), optional\n"
                               "patch   data.bin  6 bytes from 1 older content (4)\n"
                               "add     sub/new.txt  5 bytes\n"
                               "retire  old.txt\n"
                               "keep    user.cfg  4 bytes\n"
                               "2 patched, 1 added, 1 retired, 1 kept; 3011 bytes of new content\n");
    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("out")));
}

TEST_F(MakeChecksTest, RegistryKeysThatMustExistAreReportedByMakeAndInspect)
{
    tree.Write("set.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\App]\n\"Version\"=\"2\"\n"
                          "[HKEY_CURRENT_USER\\Software\\App\\New]\n\"Made\"=dword:1\n");
    options.RegistryFiles = {tree.Path("set.reg")};
    // The short root name means the same key as the file's first section, so App must be listed
    // once and not twice.
    options.RegistryCheck = "HKCU\\Software\\App:Path";
    ASSERT_TRUE(Make()) << error;
    const std::vector<std::string> keys{"HKEY_CURRENT_USER\\Software\\App", "HKEY_CURRENT_USER\\Software\\App\\New"};
    EXPECT_EQ(summary.RequiredKeys, keys);
    PackageContents contents;
    ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
    ClosePackage(contents);
    const std::string text = InspectText(contents);
    EXPECT_NE(text.find("registry keys that must exist (the applier opens, never creates them):\n  " + keys[0] +
                        "\n  " + keys[1] + "\n"),
              std::string::npos)
        << text;
    // JSON writes each backslash as two, and the C++ literal doubles them again, hence four in the
    // source for one in the key.
    EXPECT_NE(InspectJson(contents).find("\"requiredKeys\": [\"HKEY_CURRENT_USER\\\\Software\\\\App\", "),
              std::string::npos);
}

TEST(ProgressLine, FitsTheTerminalAndShowsStageAndBytes)
{
    ProgressBar bar;
    // 11 of 23 MiB is 47.8 percent, which is shown as 47: cut off, not rounded.
    bar.BytesTotal = 23 << 20;
    bar.BytesDone = 11 << 20;
    const std::string path = "node_modules/typescript/lib/" + std::string(100, 'x') + "/說明.js";
    // The name takes well over 100 columns, so at 40 and 80 it has to be shortened, while at 200
    // the whole line fits.
    for (const int width : {40, 80, 200}) {
        SCOPED_TRACE(width);
        const std::string line = ProgressLine(bar, "encoding", path, width);
        EXPECT_EQ(line.rfind("encoding     47% 11.0/23.0 MiB", 0), 0u) << line;
        // Columns: the two-column characters of the name count twice.
        int columns = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line[i]);
            // Counts one lead byte for each UTF-8 character and skips the continuation bytes,
            // which have the form 10xxxxxx. A lead byte from 0xE0 up begins a character of three
            // or four bytes, taken as two columns wide, so the two Chinese characters count as 4
            // columns and not as 6 bytes.
            if ((byte & 0xC0) != 0x80) columns += byte >= 0xE0 ? 2 : 1;
        }
        // Strictly less, so the last column stays free: a line that fills the width could wrap.
        EXPECT_LT(columns, width) << line;
        EXPECT_NE(line.find(".js"), std::string::npos) << line;  // the end of the name is kept
    }
}

}  // namespace
