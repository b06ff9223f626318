// `qrvbuild make` end to end on folders of the test's own: the package is
// read back with the applier's loader and entry reader, verified with its
// decoder, and every failure leaves no output behind.
#include <gtest/gtest.h>

#include <random>

#include <dirent.h>

#include <filesystem>
#include <functional>
#include <map>

#include "builder/inspecting/package_inspect.h"
#include "builder/making/package_make.h"
#include "builder/reading/package_reading.h"
#include "builder/reading/package_verify.h"
#include "builder/writing/package_writer.h"
#include "builder/names/registry_names.h"
#include "tests/builder/builder_fixture.h"
#include "package/entry_reader.h"
#include "package/stub_format.h"
#include "builder/names/name_conversion.h"
#include "package/package_extension.h"

namespace {

// Gives each test a folder tree with a stub and an empty output folder, and options that point at
// them. A test writes its old and new folders, adjusts options and calls Make(), then reads
// summary or error and opens the package that was written.
class MakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stub needs no working code: make looks for a leading MZ and for the marks in its
        // bytes. This one has the basic mark alone, so tests of the extension or of transformed
        // executables must write a stub with further marks.
        tree.Write("stub.exe", std::string("MZ stand-in for the applier ") + StubMark::Text);
        options.StubPath = tree.Path("stub.exe");
        options.OutputPath = tree.Path("out/patch.exe");
        // Make does not create the output folder; a missing one is among the failures tested
        // below.
        tree.MakeFolder("out");
        options.NewFolder = tree.Path("new");
        options.Level = CompressionLevel::Fast;  // quick; the levels have a test of their own
    }

    // Three old versions of a program and the new one.
    void ThreeVersions()
    {
        // The sizes and edits here are what the first test's expected numbers come from, so a
        // change to one needs a change to the other.
        const std::vector<uint8_t> base = RandomBytes(50000, 1);
        std::vector<uint8_t> v2 = base;
        // One flipped bit leaves v2 as long as v1, 50000 bytes, so size alone cannot tell these
        // two versions apart.
        v2[100] ^= 1;
        std::vector<uint8_t> v3 = v2;
        // v3 is 50500 bytes: 500 bytes of value 7 go in at 30000 and push the rest back.
        v3.insert(v3.begin() + 30000, 500, 7);
        std::vector<uint8_t> fresh = v3;
        // The new file is the first 40000 bytes of v3: 30000 from before the insertion, the 500
        // inserted, and 9500 from after it.
        fresh.resize(40000);
        tree.Write("v1/app.exe", base);
        tree.Write("v2/app.exe", v2);
        tree.Write("v3/app.exe", v3);
        tree.Write("new/app.exe", fresh, 1700000000);
        // Equal in every version, so the package has no entry for it.
        for (const char* v : {"v1", "v2", "v3", "new"}) tree.Write(std::string(v) + "/same.txt", "same");
        // In v1 alone: it must be retired although the later old versions no longer have it.
        tree.Write("v1/old.txt", "retired");
        // v3 already has this file as the new version does, while v1 and v2 lack it, so the
        // package must carry it as an added file.
        tree.Write("v3/data/extra.bin", "in v3 only");
        tree.Write("new/data/extra.bin", "in v3 only");
        tree.Write(std::string("new/") + U8(u8"說明.txt"), "new file");
        options.OldFolders = {tree.Path("v1"), tree.Path("v2"), tree.Path("v3")};
    }

    bool Make()
    {
        // Clears the message of an earlier run, so that a failed assertion prints this run's.
        // summary is handed over as it stands; tests that make several packages assign a fresh
        // MakeSummary where an old count could mislead.
        error.clear();
        return MakePackage(options, summary, error);
    }

    // Names in the output folder: nothing but the package, never a leftover.
    std::vector<std::string> OutputFolder() const
    {
        // Names come in the order readdir gives them, unsorted, which is enough for callers that
        // expect one name or none. A folder that cannot be opened gives an empty list.
        std::vector<std::string> names;
        DIR* dir = opendir(tree.Path("out").c_str());
        while (const dirent* item = dir ? readdir(dir) : nullptr) {
            // Leaves out the entries . and .. that every folder has.
            if (item->d_name[0] != '.') names.push_back(item->d_name);
        }
        if (dir != nullptr) closedir(dir);
        return names;
    }

    TempTree tree;
    // googletest builds a new fixture for each test, so changes to these members do not reach the
    // next test. Within a test they last, which is why loops below put options back before their
    // next round.
    MakeOptions options;
    MakeSummary summary;
    std::string error;
};

TEST_F(MakeTest, PackageFromThreeOldVersionsReadsBackAndVerifies)
{
    ThreeVersions();
    tree.Write("desc.txt", U8(u8"升級說明\n第二行\n"));
    options.DescriptionPath = tree.Path("desc.txt");
    ASSERT_TRUE(Make()) << error;
    // app.exe counts once as patched, with a variant for each of the three old versions. The added
    // files are data/extra.bin and 說明.txt, the retired one is old.txt.
    EXPECT_EQ(summary.Patched, 1);
    EXPECT_EQ(summary.Variants, 3);
    EXPECT_EQ(summary.Added, 2);
    EXPECT_EQ(summary.Retired, 1);
    EXPECT_EQ(summary.Verified.ChainsDecoded, 3);  // one chain from each old version
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"patch.exe"});

    PackageContents contents;
    ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
    // The parsed fields stay in contents after closing, so the tests close at once and check
    // afterwards; no failing assertion can then skip the close.
    ClosePackage(contents);
    // The text is Big5 by now, with 0x01 between the lines. The line end that closes the file
    // leaves nothing behind.
    EXPECT_EQ(contents.Description, std::string("升級說明\x01第二行"));  // zero bytes reach the pane as 0x01
    EXPECT_EQ(contents.BackupFolderName, "BACKUP");
    EXPECT_EQ(contents.Folder.Kind, FolderKind::UserFolder);
    // The fixed order of the entries matters to the checks below: files to patch or add first,
    // here sorted by name, then the retired file. same.txt has no entry.
    ASSERT_EQ(contents.Entries.size(), 4u);
    const CurrentEntry& app = contents.Entries[0].Fields;
    EXPECT_EQ(contents.Entries[0].Kind, static_cast<uint8_t>(EntryKind::PatchedFile));
    EXPECT_EQ(app.Name, "app.exe");
    EXPECT_EQ(app.NewSize, 40000);
    ASSERT_EQ(app.VariantCount, 3);
    // Variants follow the old versions from oldest to newest: 50000 bytes is v1, and 50500 is v3
    // with its 500 inserted bytes.
    EXPECT_EQ(app.Variants[0].SourceSize, 50000);
    EXPECT_EQ(app.Variants[2].SourceSize, 50500);
    EXPECT_EQ(app.Variants[0].GroupSize, 65535);
    EXPECT_EQ(app.Variants[0].RunPieceSize, 255);
    EXPECT_NE(app.NewTime, 0u);
    // Names inside a package have backslashes, though the tree was written with forward slashes.
    EXPECT_EQ(contents.Entries[1].Fields.Name, "data\\extra.bin");  // in v3 only: added for v1 and v2
    EXPECT_EQ(contents.Entries[2].Fields.Name, "說明.txt");
    EXPECT_EQ(contents.Entries[3].Kind, static_cast<uint8_t>(EntryKind::RemovedFile));
    EXPECT_EQ(contents.Entries[3].Fields.Name, "old.txt");
}

// Release notes of about size bytes in UTF-8: numbered lines of Chinese
// and ASCII text.
std::string ReleaseNotes(size_t size)
{
    std::string notes;
    for (int line = 1; notes.size() < size; ++line)
        notes += std::to_string(line) + U8(u8". 修正檔案比對與備份的問題 (fixes)\n");
    return notes;
}

// The publisher, its link, the title and release notes longer than text
// block 2 travel in the extension area: inspect shows them, text block 2
// holds the notes' first part, cut between characters.
TEST_F(MakeTest, PublisherTitleAndLongNotesTravelInTheExtension)
{
    // The second mark says that the stub knows the extension area; without it make refuses these
    // options.
    tree.Write("stub.exe", std::string("MZ stand-in ") + StubMark::Text + " " + StubMark::ExtensionText);
    tree.Write("v1/a.txt", "1");
    tree.Write("new/a.txt", "2");
    options.OldFolders = {tree.Path("v1")};
    options.Publisher = U8(u8"範例軟體公司");
    options.PublisherLink = "https://www.example.com.tw/support";
    options.Title = U8(u8"範例程式 4.2 升級");
    // Both sizes count UTF-8 bytes. In Big5 the notes come to about three quarters of that, still
    // far beyond the 1002 bytes of text block 2 and within the 49152 allowed. The second round
    // also replaces the package that the first one wrote.
    for (const size_t size : {size_t{10000}, size_t{32768}}) {
        SCOPED_TRACE(size);
        const std::string notes = ReleaseNotes(size);
        tree.Write("notes.txt", notes);
        options.DescriptionPath = tree.Path("notes.txt");
        ASSERT_TRUE(Make()) << error;

        PackageContents contents;
        ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
        ClosePackage(contents);
        const PackageExtension& e = contents.Extension;
        EXPECT_EQ(e.Publisher, "範例軟體公司");
        EXPECT_EQ(e.PublisherLink, options.PublisherLink);
        EXPECT_EQ(e.Title, "範例程式 4.2 升級");
        std::string whole;
        // Turns the line separators back before decoding. This cannot split a character, since the
        // second byte of a Big5 pair is 0x40 or higher.
        for (char c : e.Description) whole += c == '\x01' ? '\n' : c;
        std::string utf8;
        ASSERT_TRUE(Big5ToUtf8(whole, utf8));
        // The description lost the notes' last line end, so it is put back for the comparison.
        EXPECT_EQ(utf8 + "\n", notes);
        // The cut falls at 1002 bytes, or at 1001 when byte 1002 would be the first half of a
        // two-byte character. Hence the narrow range these two checks allow.
        EXPECT_LE(contents.Description.size(), 1002u);
        EXPECT_GT(contents.Description.size(), 1000u);
        EXPECT_EQ(e.Description.substr(0, contents.Description.size()), contents.Description);
        EXPECT_TRUE(Big5ToUtf8(contents.Description, utf8));  // whole characters only

        const std::string text = InspectText(contents);
        // Inspection prints UTF-8, although contents hold the same texts in Big5.
        EXPECT_NE(text.find(U8(u8"publisher:       範例軟體公司")), std::string::npos) << text;
        EXPECT_NE(text.find("publisher link:  https://www.example.com.tw/support"), std::string::npos);
        EXPECT_NE(text.find(U8(u8"title:           範例程式 4.2 升級")), std::string::npos);
        EXPECT_NE(text.find("whole description: " + std::to_string(e.Description.size()) + " bytes"),
                  std::string::npos);
        EXPECT_NE(text.find(U8(u8"first line: \"1. 修正檔案比對與備份的問題 (fixes)\"")), std::string::npos);
        const std::string json = InspectJson(contents);
        EXPECT_NE(json.find(U8(u8"\"publisher\": \"範例軟體公司\"")), std::string::npos) << json;
        EXPECT_NE(json.find("\"publisherUrl\": \"https://www.example.com.tw/support\""), std::string::npos);
        EXPECT_NE(json.find("\"wholeDescription\": {\"bytes\": " + std::to_string(e.Description.size())),
                  std::string::npos);
    }
}

// Without the new options a package is as before: no extension announced
// and the opaque block empty, with a description that fills text block 2.
TEST_F(MakeTest, PackageWithoutTheNewOptionsHasNoExtension)
{
    tree.Write("v1/a.txt", "1");
    tree.Write("new/a.txt", "2");
    // 1002 bytes is the longest description that fits without the extension; one byte more would
    // need it. The stub from SetUp lacks the extension's mark, so this also shows that such a
    // package does not ask for it.
    tree.Write("notes.txt", std::string(1002, 'x'));
    options.OldFolders = {tree.Path("v1")};
    options.DescriptionPath = tree.Path("notes.txt");
    ASSERT_TRUE(Make()) << error;
    PackageContents contents;
    ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
    ClosePackage(contents);
    EXPECT_FALSE(HasExtension(contents.Header));
    // The two masked bits tell the payload method, which the automatic choice may set either way.
    // The other flags have to be zero.
    EXPECT_EQ(contents.Header.Bytes[Container::FlagsOffset] & ~(Container::CompressedFlag | Container::LzmaFlag), 0);
    for (int i = 0; i < Container::OpaqueSize; ++i) EXPECT_EQ(contents.Header.Bytes[Container::OpaqueOffset + i], 0);
    EXPECT_TRUE(contents.Extension.Empty());
    EXPECT_EQ(contents.Description.size(), 1002u);
    const std::string json = InspectJson(contents);
    // The keys stay in the JSON with null as their value, so a reader of it finds the same keys
    // for each package.
    EXPECT_NE(json.find("\"publisher\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"wholeDescription\": null"), std::string::npos);
}

std::vector<uint8_t> PeSample(const std::string& name)
{
    // The samples come in pairs, v1 as the old program and v2 as the new, and a test takes both
    // for the same machine.
    return FileBytes(std::string(QRV_PE_SAMPLES) + "/" + name);
}

// Windows programs are patched between their reference-transformed forms,
// which the make's verification rebuilds with the applier's code. A stub
// without the mark of those variants is refused for them, and a package
// for readers of the original format has none.
TEST_F(MakeTest, ExecutablesArePatchedBetweenTheirTransformedForms)
{
    for (const char* machine : {"x64", "x86"}) {
        SCOPED_TRACE(machine);
        // Each machine has folders of its own, so the second round does not find the first one's
        // program.
        const std::string old = std::string("old_") + machine;
        const std::string fresh = std::string("new_") + machine;
        tree.Write(old + "/app.exe", PeSample(std::string("sample_v1_") + machine + ".exe"));
        tree.Write(fresh + "/app.exe", PeSample(std::string("sample_v2_") + machine + ".exe"));
        options.OldFolders = {tree.Path(old)};
        options.NewFolder = tree.Path(fresh);
        // A failed make keeps an earlier output, so the package of the round before has to go, or
        // the check for an empty output folder would find it.
        std::filesystem::remove(options.OutputPath);

        EXPECT_FALSE(Make());
        EXPECT_NE(error.find("the stub does not apply the variants of executables"), std::string::npos) << error;
        EXPECT_TRUE(OutputFolder().empty());

        // The same stub with the marks for transformed variants and for handler tables, after
        // which the same folders must make a package.
        tree.Write("stub.exe", std::string("MZ stand-in for the applier ") + StubMark::Text + " " +
                                   StubMark::TransformText + " " + StubMark::HandlerTablesText);
        // Every level takes a transformed delta (fast and default the first
        // that rebuilds, max the smallest of all), and max is no larger.
        std::map<CompressionLevel, int64_t> sizes;
        for (const CompressionLevel level : {CompressionLevel::Fast, CompressionLevel::Default, CompressionLevel::Max}) {
            SCOPED_TRACE(static_cast<int>(level));
            options.Level = level;
            ASSERT_TRUE(Make()) << error;
            EXPECT_EQ(summary.Transformed, 1);
            EXPECT_EQ(summary.Verified.ChainsDecoded, 1);
            PackageContents contents;
            ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
            ClosePackage(contents);
            ASSERT_EQ(contents.Entries.size(), 1u);
            // The count in summary is make's own word; the flag is read back from the package and
            // shows that the variant really is a transformed one.
            EXPECT_NE(contents.Entries[0].Fields.Variants[0].DecoderFlags & ReferenceTransformFlag, 0);
            sizes[level] = summary.PackageSize;
        }
        EXPECT_LE(sizes[CompressionLevel::Max], sizes[CompressionLevel::Default]);
        options.Level = CompressionLevel::Fast;

        // Both the original format and --no-transform leave them out.
        for (const bool deflate : {true, false}) {
            // Each round leaves the transform out for one reason alone: first the deflate payload
            // with NoTransform off, then the automatic payload with NoTransform on.
            options.Payload = deflate ? PayloadChoice::Deflate : PayloadChoice::Auto;
            options.NoTransform = !deflate;
            // The runs above left Transformed at 1; a fresh summary makes sure that the zero comes
            // from this run.
            summary = MakeSummary{};
            ASSERT_TRUE(Make()) << error;
            EXPECT_EQ(summary.Transformed, 0);
        }
        // Sets up the refusal for the next machine, which needs a stub without the transform's
        // mark. Payload is already back at Auto from the last round.
        options.NoTransform = false;
        tree.Write("stub.exe", std::string("MZ stand-in for the applier ") + StubMark::Text);
    }
}

// A C++ program's handlers make variants of the transform's version 2,
// which a stub of version 1 would find damaged: make refuses one that
// lacks the mark of version 2, and inspect names the handler tables.
TEST_F(MakeTest, VariantsWithHandlerTablesNeedAStubOfVersionTwo)
{
    tree.Write("old/app.exe", PeSample("sample_cpp_v1_x64.exe"));
    tree.Write("new/app.exe", PeSample("sample_cpp_v2_x64.exe"));
    options.OldFolders = {tree.Path("old")};
    options.NewFolder = tree.Path("new");
    // The stub knows the transform but not its handler tables. The one mark added further down is
    // then the whole difference between refusal and success.
    const std::string marks = std::string("MZ stand-in for the applier ") + StubMark::Text + " " + StubMark::TransformText;
    tree.Write("stub.exe", marks);
    EXPECT_FALSE(Make());
    EXPECT_NE(error.find("it lacks the mark of version 2"), std::string::npos) << error;
    EXPECT_TRUE(OutputFolder().empty());

    tree.Write("stub.exe", marks + " " + StubMark::HandlerTablesText);
    summary = MakeSummary{};
    ASSERT_TRUE(Make()) << error;
    EXPECT_EQ(summary.Transformed, 1);
    EXPECT_EQ(summary.WithHandlerTables, 1);
    EXPECT_EQ(summary.Verified.ChainsDecoded, 1);
    PackageContents contents;
    ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
    ClosePackage(contents);
    ASSERT_EQ(contents.Entries.size(), 1u);
    // A flag apart from ReferenceTransformFlag, so a reader can tell variants that need version 2
    // of the transform.
    EXPECT_NE(contents.Entries[0].Fields.Variants[0].DecoderFlags & ReferenceHandlerTablesFlag, 0);
    EXPECT_NE(InspectText(contents).find("with exception fields and handler tables"), std::string::npos)
        << InspectText(contents);
}

// A renamed file whose old name the package retires is patched from the
// old name: the check pass reads it before the commit retires it.
TEST_F(MakeTest, RenamedFileIsPatchedFromItsRetiredOldName)
{
    const std::vector<uint8_t> old = RandomBytes(200000, 5);
    std::vector<uint8_t> fresh = old;
    // 300 bytes go in at 1000, so the new file has 200300 bytes and matches the old one on both
    // sides of the insertion.
    fresh.insert(fresh.begin() + 1000, 300, 9);
    tree.Write("v1/lib/tsc.js", old);
    tree.Write("new/lib/_tsc.js", fresh);
    for (const char* v : {"v1", "new"}) tree.Write(std::string(v) + "/keep.txt", "kept");
    options.OldFolders = {tree.Path("v1")};
    ASSERT_TRUE(Make()) << error;
    EXPECT_EQ(summary.Patched, 1);
    EXPECT_EQ(summary.Added, 0);
    EXPECT_EQ(summary.Retired, 1);
    EXPECT_EQ(summary.Verified.ChainsDecoded, 1);
    // The bound is what proves the delta: a package holding the file itself could not come below
    // 200 KB.
    EXPECT_LT(summary.PackageSize, 20000);  // random bytes: stored whole, 200 KB

    PackageContents contents;
    ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
    ClosePackage(contents);
    ASSERT_EQ(contents.Entries.size(), 2u);
    EXPECT_EQ(contents.Entries[0].Fields.Name, "lib\\_tsc.js");
    ASSERT_EQ(contents.Entries[0].Fields.VariantCount, 1);
    // The variant names the file it reads, which differs from the entry's own name after a rename.
    // The old name still gets a removal entry of its own.
    EXPECT_EQ(contents.Entries[0].Fields.Variants[0].SourceName, "lib\\tsc.js");
    EXPECT_EQ(contents.Entries[1].Kind, static_cast<uint8_t>(EntryKind::RemovedFile));
    EXPECT_EQ(contents.Entries[1].Fields.Name, "lib\\tsc.js");
    EXPECT_NE(InspectText(contents).find("patched  lib/_tsc.js (from lib/tsc.js)\n"), std::string::npos);

    // The dry run must announce the same choice the real make took, with the source of the rename
    // beside the file.
    options.DryRun = true;
    ASSERT_TRUE(Make()) << error;
    EXPECT_NE(summary.Listing.find("patch   lib/_tsc.js (from lib/tsc.js)  "), std::string::npos) << summary.Listing;
}

// A moved file whose delta is mostly an add run (a byte changed every few
// hundred, as in an executable after a small change) stays a delta, as the dry
// run says: its streams are as long as the file but compress to little.
TEST_F(MakeTest, MovedFileWithScatteredChangesStaysADelta)
{
    const std::vector<uint8_t> old = RandomBytes(300000, 11);
    std::vector<uint8_t> fresh = old;
    // Changes 1000 of the 300000 bytes, one in every 300; the cast lets 255 wrap to 0. No
    // unchanged stretch is longer than 299 bytes.
    for (size_t i = 0; i < fresh.size(); i += 300) fresh[i] = static_cast<uint8_t>(fresh[i] + 1);
    tree.Write("v1/bin/app.exe", old);
    tree.Write("new/app.exe", fresh);
    for (const char* v : {"v1", "new"}) tree.Write(std::string(v) + "/keep.txt", "kept");
    options.OldFolders = {tree.Path("v1")};
    // The dry run goes first and the real make follows with the same folders, so that the forecast
    // and the result are held to the same answer.
    options.DryRun = true;
    ASSERT_TRUE(Make()) << error;
    EXPECT_NE(summary.Listing.find("patch   app.exe (from bin/app.exe)  "), std::string::npos) << summary.Listing;
    options.DryRun = false;
    ASSERT_TRUE(Make()) << error;
    EXPECT_EQ(summary.Patched, 1);
    EXPECT_EQ(summary.Added, 0);
    EXPECT_LT(summary.PackageSize, 60000);  // stored whole: 300 KB of random bytes
}

// Text made of words, as a script bundle is: its repeats are what the scan
// matches in pieces.
std::string WordText(size_t words, uint32_t seed)
{
    static const char* const Vocabulary[] = {"function", "return", "const", "let", "if", "else", "node", "type",
                                             "checker", "emit", "symbol", "(", ")", "{", "}", ";", "=>", "."};
    // The C++ standard fixes the sequence mt19937 gives for a seed, and the plain remainders keep
    // it so, where the library's distributions may differ between platforms. The same seed thus
    // gives the same text everywhere.
    std::mt19937 random(seed);
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        text += Vocabulary[random() % std::size(Vocabulary)];
        // About one word in nine ends its line. About one in seven is followed by a number below
        // 1000 with no blank after it, which then runs into the next word, as in 417return.
        text += random() % 9 == 0 ? "\n" : " ";
        if (random() % 7 == 0) text += std::to_string(random() % 1000);
    }
    return text;
}

// Several text files whose new versions share new text are tried with the
// wide switch margin too, and the smaller package kept; a single file is
// not (on real single files the wide margin loses).
TEST_F(MakeTest, TextFilesThatShareNewTextAreTriedWithTheWideMargin)
{
    const std::string shared = WordText(30000, 21);
    struct Case {
        const char* What;
        int Files;
    };
    for (const Case c : {Case{"three bundles", 3}, Case{"one bundle", 1}}) {
        SCOPED_TRACE(c.What);
        // Each case works in a folder named after it, so the three bundles do not turn up in the
        // case with one.
        const std::string at = std::string(c.What) + "/";
        for (int f = 0; f < c.Files; ++f) {
            const std::string old = WordText(40000, 30 + static_cast<uint32_t>(f));
            const std::string name = "lib/bundle" + std::to_string(f) + ".js";
            tree.Write(at + "v1/" + name, old);
            // The same 30000 words go into each bundle at another place, at 1000, 2000 and 3000
            // bytes, between two parts of that bundle's own old text. Old versions cannot supply
            // them, but one new file can supply the next.
            tree.Write(at + "new/" + name, old.substr(0, 1000 * (f + 1)) + shared + old.substr(1000 * (f + 1)));
        }
        options.OldFolders = {tree.Path(at + "v1")};
        options.NewFolder = tree.Path(at + "new");
        options.Level = CompressionLevel::Default;  // the fast level tries one margin only
        // Back to the default margin, since the case before ended with 128.
        options.Tuning.SwitchMargin = EncoderTuning{}.SwitchMargin;
        ASSERT_TRUE(Make()) << error;
        // Kept aside because the next make overwrites summary.
        const int64_t chosen = summary.PackageSize;
        options.Tuning.SwitchMargin = 128;  // the wide margin alone
        ASSERT_TRUE(Make()) << error;
        // Here the wide margin makes the smaller package: kept for the
        // bundles, not tried for the single file.
        if (c.Files > 1) {
            EXPECT_EQ(chosen, summary.PackageSize);
        } else {
            EXPECT_GT(chosen, summary.PackageSize);
        }
    }
    options.Tuning = EncoderTuning{};
    options.Level = CompressionLevel::Fast;
}

// The order of --old changes nothing: the builder chains the versions as
// their files suggest (sizes, else times) and says when it reorders them;
// with --old-order given it takes them as given, without a word.
TEST_F(MakeTest, OldVersionsInEitherOrderMakeTheSamePackage)
{
    const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Random blocks have nothing in common, so what two versions share is exactly the blocks they
    // both hold. y is in the second version and the new one but not in the first, which makes the
    // second the nearer of the two.
    const std::vector<uint8_t> a = RandomBytes(40000, 6), x = RandomBytes(20000, 7), y = RandomBytes(20000, 8),
                               w = RandomBytes(5000, 9), z = RandomBytes(5000, 10);
    struct Case {
        const char* Name;
        std::vector<uint8_t> V1, V2, New;
        int64_t T1, T2, TNew;
        const char* OldName;  // the new version's file is app.dat
    };
    // In the first and third cases the sizes grow towards the new version, 60000, 65000, 70000,
    // and all times are equal. In the second both old files have 60000 bytes, so only the times
    // can settle the order.
    const Case cases[] = {
        {"sizes tell", join({a, x}), join({a, y, w}), join({a, y, w, z}), 1700000000, 1700000000, 1700000000,
         "app.dat"},
        {"times tell", join({a, x}), join({a, y}), join({a, y, z}), 1600000000, 1650000000, 1700000000, "app.dat"},
        {"sizes tell across a rename", join({a, x}), join({a, y, w}), join({a, y, w, z}), 1700000000, 1700000000,
         1700000000, "old.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string at = std::string(c.Name) + "/";
        tree.Write(at + "v1/" + c.OldName, c.V1, c.T1);
        tree.Write(at + "v2/" + c.OldName, c.V2, c.T2);
        tree.Write(at + "new/app.dat", c.New, c.TNew);
        // Equal in content and time in every version, so this file gives no hint about the order.
        for (const char* v : {"v1/", "v2/", "new/"}) tree.Write(at + v + "keep.txt", "kept", 1700000000);
        options.NewFolder = tree.Path(at + "new");
        options.OldFolders = {tree.Path(at + "v1"), tree.Path(at + "v2")};
        ASSERT_TRUE(Make()) << error;
        // The size made from the right order is the measure for the swapped one below.
        const int64_t oldestFirst = summary.PackageSize;
        EXPECT_TRUE(summary.Warnings.empty());
        options.OldFolders = {tree.Path(at + "v2"), tree.Path(at + "v1")};
        ASSERT_TRUE(Make()) << error;
        EXPECT_EQ(summary.PackageSize, oldestFirst);
        ASSERT_EQ(summary.Warnings.size(), 1u);
        EXPECT_NE(summary.Warnings[0].find("oldest first as " + tree.Path(at + "v1") + ", " + tree.Path(at + "v2")),
                  std::string::npos)
            << summary.Warnings[0];
        // OldVersions reports the order the builder used, not the one it was given.
        EXPECT_EQ(summary.OldVersions, (std::vector<std::string>{tree.Path(at + "v1"), tree.Path(at + "v2")}));

        // The folders are still swapped from the step before. With this option the same input must
        // keep its order and cause no warning.
        options.OldOrderGiven = true;
        ASSERT_TRUE(Make()) << error;  // verified against both versions all the same
        // The message is evaluated only when the check fails, and then there is a first warning to
        // print.
        EXPECT_TRUE(summary.Warnings.empty()) << summary.Warnings[0];
        EXPECT_EQ(summary.OldVersions, (std::vector<std::string>{tree.Path(at + "v2"), tree.Path(at + "v1")}));
        EXPECT_EQ(summary.Verified.VersionsChecked, 2);
        // Without this the next case would take its swapped folders as given and miss the warning.
        options.OldOrderGiven = false;
    }
}

// Each payload method and level makes a package that the applier's loader
// reads (the make verifies every one); auto takes the smaller of an .xz
// stream and deflate, and the quick .xz stream alone at the fast level.
TEST_F(MakeTest, EveryPayloadMethodAndLevelLoadsWithTheApplierReader)
{
    ThreeVersions();
    // The program files are random bytes, which hardly compress. This text gives the compressing
    // methods something to gain, so that they can come below half of the stored size.
    tree.Write("new/text.txt", TextBytes(100000, 5));
    struct Case {
        CompressionLevel Level;
        PayloadChoice Payload;
        PayloadMethod Method;
    } const cases[] = {
        {CompressionLevel::Fast, PayloadChoice::Stored, PayloadMethod::Stored},
        {CompressionLevel::Fast, PayloadChoice::Deflate, PayloadMethod::Deflate},
        {CompressionLevel::Default, PayloadChoice::Deflate, PayloadMethod::Deflate},
        {CompressionLevel::Max, PayloadChoice::Deflate, PayloadMethod::Deflate},
        {CompressionLevel::Default, PayloadChoice::Lzma, PayloadMethod::Lzma},
        {CompressionLevel::Fast, PayloadChoice::Auto, PayloadMethod::Lzma},
    };
    // The smallest package of each method. The fast level is left out except for Stored, which has
    // no other case, so Deflate gets the better of default and max, and Lzma its default.
    std::map<PayloadMethod, int64_t> smallest;
    int64_t defaultDeflate = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Payload));
        options.Level = c.Level;
        options.Payload = c.Payload;
        ASSERT_TRUE(Make()) << error;
        PackageContents contents;
        // The method is read from the package's header, so the check does not rest on what make
        // reports.
        ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
        EXPECT_EQ(contents.Header.Method(), c.Method);
        if (c.Level == CompressionLevel::Default && c.Method == PayloadMethod::Deflate)
            defaultDeflate = summary.PackageSize;
        if (c.Level != CompressionLevel::Fast || c.Method == PayloadMethod::Stored) {
            // emplace adds the size if the method has none yet; otherwise fresh is false and the
            // smaller of the two sizes stays.
            const auto [place, fresh] = smallest.emplace(c.Method, summary.PackageSize);
            if (!fresh) place->second = std::min(place->second, summary.PackageSize);
        }
    }
    EXPECT_LT(smallest[PayloadMethod::Deflate] * 2, smallest[PayloadMethod::Stored]);
    EXPECT_LT(smallest[PayloadMethod::Lzma] * 2, smallest[PayloadMethod::Stored]);
    options.Level = CompressionLevel::Default;
    options.Payload = PayloadChoice::Auto;
    ASSERT_TRUE(Make()) << error;
    // The automatic choice at the default level competes with deflate at that same level. That is
    // why defaultDeflate is kept apart: the smallest deflate size may be from the max level.
    EXPECT_EQ(summary.PackageSize, std::min(smallest[PayloadMethod::Lzma], defaultDeflate));
    // The max level never makes a larger package than the default one.
    const int64_t defaultAuto = summary.PackageSize;
    options.Level = CompressionLevel::Max;
    ASSERT_TRUE(Make()) << error;
    EXPECT_LE(summary.PackageSize, defaultAuto);
}

TEST_F(MakeTest, TimesAreLocalDosTimesUnlessSwitchedOff)
{
    tree.Write("v1/a.txt", "1");
    // a.txt exists in v1 and is patched, b.txt does not and is added. The two kinds keep their
    // time in different fields, NewTime and AddedTime, so both are needed here.
    tree.Write("new/a.txt", "2", 1709214331);  // 2024-02-29 13:45:31 UTC
    tree.Write("new/b.txt", "3", 1709214331);
    options.OldFolders = {tree.Path("v1")};
    // The zone belongs to the whole process, and tzset makes the C library read it again. A zone
    // away from UTC is needed to show that local time is written.
    setenv("TZ", "Asia/Taipei", 1);
    tzset();
    // The result is stored, not asserted at once, because a failing ASSERT would leave the test
    // before the zone is put back.
    const bool made = Make();
    unsetenv("TZ");
    tzset();
    ASSERT_TRUE(made) << error;
    PackageContents contents;
    ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
    ClosePackage(contents);
    // 13:45:31 UTC is 21:45:31 in Taipei, eight hours ahead. From the top the fields are years
    // since 1980 (44), month, day, hour, minute and seconds halved, so 31 becomes 15. Together
    // they make 0x585DADAF.
    const uint32_t expected = ((2024u - 1980) << 25) | (2u << 21) | (29u << 16) | (21u << 11) | (45u << 5) | 15u;
    EXPECT_EQ(contents.Entries.at(0).Fields.NewTime, expected);
    EXPECT_EQ(contents.Entries.at(1).Fields.AddedTime, expected);

    // With times switched off both fields hold zero, although the files still have their times on
    // disk.
    options.NoTimes = true;
    ASSERT_TRUE(Make()) << error;
    ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
    ClosePackage(contents);
    EXPECT_EQ(contents.Entries.at(0).Fields.NewTime, 0u);
    EXPECT_EQ(contents.Entries.at(1).Fields.AddedTime, 0u);
}

TEST_F(MakeTest, TargetBackupFolderAndRegistryBlocks)
{
    tree.Write("v1/a.txt", "1");
    tree.Write("new/a.txt", "2");
    options.OldFolders = {tree.Path("v1")};
    // The parts are the root in its short form, the key below it and, after the last colon, the
    // value's name. The checks below find them apart again, in Big5.
    options.Target = U8(u8"registry:HKLM\\Software\\應用:Path");
    options.BackupFolder = U8(u8"備份");
    tree.Write("set.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Version\"=\"2.0\"\r\n");
    // No RegistryCheck is set. That works here because the target is itself a registry value; with
    // neither of them, make refuses registry files, as a failure case below shows.
    options.RegistryFiles = {tree.Path("set.reg")};
    ASSERT_TRUE(Make()) << error;
    EXPECT_EQ(summary.RegistryBlocks, 1);
    PackageContents contents;
    ASSERT_TRUE(OpenPackage(options.OutputPath, contents, error)) << error;
    ClosePackage(contents);
    EXPECT_EQ(contents.Folder.Kind, FolderKind::RegistryValue);
    EXPECT_EQ(contents.Folder.RootKey, LocalMachine);
    EXPECT_EQ(contents.Folder.SubKey, "Software\\應用");
    EXPECT_EQ(contents.Folder.ValueName, "Path");
    EXPECT_EQ(contents.BackupFolderName, "備份");
    ASSERT_EQ(contents.Entries.size(), 2u);
    const PackageEntry& block = contents.Entries[1];
    EXPECT_EQ(block.Kind, static_cast<uint8_t>(EntryKind::RegistryBlock));
    // The --target value is the one that must exist.
    ASSERT_GE(block.Registry.size(), 4u);
    // Puts the root together from four bytes, low byte first. The top byte is widened to uint32_t
    // because 0x80 shifted by 24 does not fit a signed int.
    EXPECT_EQ(block.Registry[0] | block.Registry[1] << 8 | block.Registry[2] << 16 | uint32_t{block.Registry[3]} << 24,
              LocalMachine);
    EXPECT_EQ(block.Registry.back(), 0);  // the end command closes the body
}

// Setup gets a tree and options that would make a valid package and spoils one thing in them.
// Message is a part of the error that must follow, so a case that fails for another reason does
// not pass.
struct FailureCase {
    const char* Name;
    std::function<void(TempTree&, MakeOptions&)> Setup;
    std::string Message;
};

void Brand(MakeOptions& options, const std::string& link, const std::string& publisher = "Vendor")
{
    // Sets both, because either one without the other is refused, and the cases about a bad link
    // would then fail for that instead.
    options.Publisher = publisher;
    options.PublisherLink = link;
}

TEST_F(MakeTest, FailuresLeaveNoOutputBehind)
{
    const FailureCase cases[] = {
        {"missing stub", [](TempTree&, MakeOptions& o) { o.StubPath += ".missing"; }, "stub cannot be read"},
        {"not a stub", [](TempTree& t, MakeOptions&) { t.Write("stub.exe", "#!/bin/sh"); }, "not a Windows program"},
        {"another Windows program", [](TempTree& t, MakeOptions&) { t.Write("stub.exe", "MZ notepad"); },
         "is not an applier stub of this project"},
        {"stub with a package",
         [](TempTree& t, MakeOptions& o) {
             // Makes a real package first and then offers it as the stub. It is written beside the
             // output folder, not in it, so the folder is still empty for the final check.
             MakeSummary s;
             std::string e;
             o.OutputPath = t.Path("first.exe");
             ASSERT_TRUE(MakePackage(o, s, e)) << e;
             o.StubPath = o.OutputPath;
             o.OutputPath = t.Path("out/patch.exe");
         },
         "already carries a package"},
        {"no old folder", [](TempTree&, MakeOptions& o) { o.OldFolders.clear(); }, "--old"},
        {"old folder missing", [](TempTree& t, MakeOptions& o) { o.OldFolders = {t.Path("nowhere")}; }, "not a folder"},
        {"case clash", [](TempTree& t, MakeOptions&) { t.Write("new/A.txt", "x"), t.Write("new/a.TXT", "y"); },
         "differs only in case"},
        {"description too long for the original format",
         [](TempTree& t, MakeOptions& o) {
             // One byte above text block 2, with a payload for the original format, which has no
             // extension area to take the rest.
             t.Write("d.txt", std::string(1003, 'x'));
             o.DescriptionPath = t.Path("d.txt");
             o.Payload = PayloadChoice::Deflate;
         },
         "more than text block 2's 1002"},
        {"description too long",
         [](TempTree& t, MakeOptions& o) {
             // One byte above 49152. The stub lacks the extension's mark as well, yet the message
             // expected is the one about the length.
             t.Write("d.txt", std::string(49153, 'x'));
             o.DescriptionPath = t.Path("d.txt");
         },
         "limit is 49152"},
        {"long description for a stub without the extension's mark",
         [](TempTree& t, MakeOptions& o) {
             // As long as in the first description case but with the automatic payload: now the
             // length is allowed, and what fails is the stub.
             t.Write("d.txt", std::string(1003, 'x'));
             o.DescriptionPath = t.Path("d.txt");
         },
         "lacks their mark"},
        {"publisher for the original format",
         [](TempTree&, MakeOptions& o) {
             o.Title = "x";
             o.Payload = PayloadChoice::Deflate;
         },
         "--payload deflate) have no extension area"},
        {"publisher without its link", [](TempTree&, MakeOptions& o) { o.Publisher = "Vendor"; },
         "--publisher needs --publisher-url"},
        {"link without its publisher", [](TempTree&, MakeOptions& o) { o.PublisherLink = "https://a.example/"; },
         "--publisher-url needs --publisher"},
        {"link with a quote", [](TempTree&, MakeOptions& o) { Brand(o, "https://a.example/\"x"); },
         "has a quote (\") at character 19"},
        {"link with a blank", [](TempTree&, MakeOptions& o) { Brand(o, "https://a.example/a b"); },
         "has a blank at character 20"},
        {"link of the file scheme", [](TempTree&, MakeOptions& o) { Brand(o, "file:///C:/Windows/notepad.exe"); },
         "does not start with http:// or https://"},
        {"link with a bad host", [](TempTree&, MakeOptions& o) { Brand(o, "https://user@a.example/"); },
         "its host is not"},
        {"title with a character without Big5", [](TempTree&, MakeOptions& o) { o.Title = U8(u8"版本 한"); },
         U8(u8"--title: has a character with no Big5 (code page 950) form: 한 (U+D55C) at line 1, column 4")},
        {"title on two lines", [](TempTree&, MakeOptions& o) { o.Title = "a\nb"; }, "a control character"},
        {"publisher too long", [](TempTree&, MakeOptions& o) { Brand(o, "https://a.example/", std::string(65, 'p')); },
         "65 bytes long in Big5; the limit is 64"},
        {"bad target", [](TempTree&, MakeOptions& o) { o.Target = "registry:HKXX\\a"; }, "root key"},
        {"registry without check",
         [](TempTree& t, MakeOptions& o) {
             // The file itself is valid. What is missing is a value that must exist, from
             // RegistryCheck or from a registry target.
             t.Write("r.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n");
             o.RegistryFiles = {t.Path("r.reg")};
         },
         "--registry-check"},
        {"registry data too long",
         [](TempTree& t, MakeOptions& o) {
             // 1001 letters and the ending zero are 1002 bytes. RegistryCheck is given here, so
             // that the data are the only thing to refuse.
             t.Write("r.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"" + std::string(1001, 'x') + "\"\n");
             o.RegistryFiles = {t.Path("r.reg")};
             o.RegistryCheck = "HKCU\\A:Path";
         },
         "at most 1001"},
        {"bad backup folder", [](TempTree&, MakeOptions& o) { o.BackupFolder = "a/b"; }, "--backup-folder"},
        // Names the applier makes in the installed folder, in any case.
        {"backup folder named like a scratch folder", [](TempTree&, MakeOptions& o) { o.BackupFolder = "patch0.tmp"; },
         "keeps this name"},
        {"backup folder named like an intermediate file",
         [](TempTree&, MakeOptions& o) { o.BackupFolder = "QrvTmp2.TMP"; }, "keeps this name"},
        {"new file named like an intermediate file", [](TempTree& t, MakeOptions&) { t.Write("new/qrvtmp1.tmp", "x"); },
         "keeps this name"},
        {"retired file inside a scratch folder's place",
         [](TempTree& t, MakeOptions&) { t.Write("v1/PATCH12.TMP/x.txt", "x"); }, "keeps this name"},
        {"output folder missing", [](TempTree& t, MakeOptions& o) { o.OutputPath = t.Path("none/p.exe"); },
         "cannot be written"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Earlier cases leave files with clashing or reserved names in these folders, which would
        // make the later ones fail for the wrong reason.
        std::filesystem::remove_all(tree.Path("new"));
        std::filesystem::remove_all(tree.Path("v1"));
        tree.Write("stub.exe", std::string("MZ stand-in for the applier ") + StubMark::Text);
        // SetUp fills in just the paths and the level, so the options have to be new, or a
        // publisher or payload from the case before would stay.
        options = MakeOptions{};
        SetUp();
        tree.Write("v1/a.txt", "1");
        tree.Write("new/a.txt", "2");
        options.OldFolders = {tree.Path("v1")};
        // Runs last, on top of a folder pair that would make a valid package.
        c.Setup(tree, options);
        EXPECT_FALSE(Make());
        EXPECT_NE(error.find(c.Message), std::string::npos) << error;
        EXPECT_TRUE(OutputFolder().empty());
    }
}

TEST_F(MakeTest, FailureKeepsAnEarlierOutput)
{
    tree.Write("out/patch.exe", "an earlier package");
    tree.Write("v1/a.txt", "1");
    // Two names that differ only in case make the run fail while a package already stands at the
    // output path.
    tree.Write("new/A.txt", "2");
    tree.Write("new/a.TXT", "3");
    options.OldFolders = {tree.Path("v1")};
    EXPECT_FALSE(Make());
    std::vector<uint8_t> kept;
    ASSERT_TRUE(ReadWholeFile(options.OutputPath, kept));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier package");
    // The old package is alone in the folder: the failed run neither replaced it nor left a file
    // of its own next to it.
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"patch.exe"});
}

TEST_F(MakeTest, VerifyRejectsVersionsThePackageDoesNotRebuild)
{
    ThreeVersions();
    ASSERT_TRUE(Make()) << error;
    // VerifyPackage compares the package with scans of the folders, so the test can hand it
    // versions other than those the package was made from.
    std::vector<FolderScan> olds(3);
    FolderScan fresh;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ScanFolder(options.OldFolders[i], {}, olds[i], error));
    ASSERT_TRUE(ScanFolder(options.NewFolder, {}, fresh, error));
    VerifyCounts counts;
    ASSERT_TRUE(VerifyPackage(options.OutputPath, olds, fresh, error, &counts)) << error;
    EXPECT_EQ(counts.VersionsChecked, 3);

    // An old version the package was not made from.
    tree.Write("v4/app.exe", RandomBytes(50000, 99));
    tree.Write("v4/same.txt", "same");
    olds.emplace_back();
    ASSERT_TRUE(ScanFolder(tree.Path("v4"), {}, olds.back(), error));
    EXPECT_FALSE(VerifyPackage(options.OutputPath, olds, fresh, error));
    EXPECT_NE(error.find("no variant"), std::string::npos) << error;
    // Takes v4 out again, so that it cannot be the cause of the next failure.
    olds.pop_back();

    // A new version other than the one the package was made from.
    tree.Write("new/app.exe", RandomBytes(40000, 98));
    ASSERT_TRUE(ScanFolder(options.NewFolder, {}, fresh, error));
    EXPECT_FALSE(VerifyPackage(options.OutputPath, olds, fresh, error));
    EXPECT_NE(error.find("app.exe"), std::string::npos) << error;

    // A file the package leaves alone that differs.
    tree.Write("v2/same.txt", "changed");
    ASSERT_TRUE(ScanFolder(options.OldFolders[1], {}, olds[1], error));
    EXPECT_FALSE(VerifyPackage(options.OutputPath, olds, fresh, error));
}

TEST_F(MakeTest, DamagedPackageFailsToOpen)
{
    ThreeVersions();
    ASSERT_TRUE(Make()) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(options.OutputPath, bytes));
    // Cuts the last 20 bytes off a good package, as a broken download would, and writes it back
    // under the same name.
    bytes.resize(bytes.size() - 20);
    ASSERT_TRUE(WriteWholeFile(options.OutputPath, bytes));
    PackageContents contents;
    EXPECT_FALSE(OpenPackage(options.OutputPath, contents, error));
    // Closing also follows an open that failed. The message must name the package file, so the
    // user knows which one is damaged.
    ClosePackage(contents);
    EXPECT_NE(error.find("patch.exe"), std::string::npos) << error;
}

}  // namespace
