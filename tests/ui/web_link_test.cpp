// OpenWebLink against a private ".htm" association whose open command
// starts argrecorder.exe, a stand-in browser that records its command line.
#include <array>
#include <string>

#include "support/file_ops.h"
#include "ui/web_link.h"
#include "window_fixture.h"

namespace {

// Runs OpenWebLink against registry entries made for each case and checks either the command line
// that argrecorder.exe received or the message box shown instead. The fixture names a record file
// in an environment variable, the started recorder inherits it and writes there, and the test
// polls for the result. The association and the variable must therefore be in place before the
// link is opened. This address is only passed along as text and compared.
constexpr char Address[] = "http://example.test/page?a=1";

// Gives the folder of the running test program without a trailing backslash; argrecorder.exe is
// expected beside it.
std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\'));
}

class WebLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fatal assertion comes first, so no test body writes associations unless the private
        // classes root is ready.
        ASSERT_TRUE(classes.Ready());
        recorder = "\"" + ProgramFolder() + "\\argrecorder.exe\"";
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        const std::string process = std::to_string(GetCurrentProcessId());
        // The process id keeps test programs running at the same time from sharing a record.
        record = std::string(temp) + "qrv-ui-link-" + process + ".txt";
        DeleteFileA(record.c_str());
        SetEnvironmentVariableA("QRV_ARGRECORDER_OUT", record.c_str());
    }
    void TearDown() override
    {
        DeleteFileA(record.c_str());
        SetEnvironmentVariableA("QRV_ARGRECORDER_OUT", nullptr);
    }

    // Builds the whole chain: ".htm" names the class, and the class's open command is the command
    // line to start.
    void Associate(const std::string& command) const
    {
        classes.SetDefault(".htm", "qrvtest.page");
        classes.SetDefault("qrvtest.page\\shell\\open\\command", command);
    }

    // The command line argrecorder was started with; empty after 30 s.
    std::string RecordedCommandLine() const
    {
        // The file may exist a moment before it can be opened (the rename
        // under Wine), so keep trying until its text arrives.
        for (int waited = 0; waited < 3000; ++waited) {
            std::string text;
            if (ReadWholeFile(record, text) && !text.empty()) return text;
            Sleep(10);
        }
        return {};
    }

    PrivateClassesRoot classes;
    std::string recorder;  // quoted path of argrecorder.exe
    std::string record;
};

// Opens the link and reports the box it showed, if any.
std::optional<SeenBox> OpenAndAnswer(const std::string& address)
{
    // The answerer must exist before the call, since an open box would hold OpenWebLink until it
    // is answered.
    BoxAnswerer answerer(IDOK);
    OpenWebLink(address);
    return answerer.Finish();
}

}  // namespace

TEST_F(WebLinkTest, OpenCommandReceivesTheAddress)
{
    struct Case {
        const char* Name;
        std::string Arguments;  // after the quoted program path
        std::string Expected;
    };
    const std::string a = Address;
    // Only the pair %1 is replaced. In " %%1" the first percent is followed by another percent and
    // stays, then %1 becomes the address. Without a pair, as in " -url %L", a space and the
    // address are appended.
    const std::array<Case, 7> cases{{
        {"no %1: appended after the arguments", " --new-window", " --new-window " + a},
        {"quoted %1", " \"%1\"", " \"" + a + "\""},
        {"two %1", " %1 --again %1", " " + a + " --again " + a},
        {"%L is not the pair", " -url %L", " -url %L " + a},
        {"%%1 keeps one percent", " %%1", " %" + a},
        {"lone percent at the end", " %", " % " + a},
        {"%1 right after the program", "%1", a},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without this, the wait below could return the previous case's command line at once.
        DeleteFileA(record.c_str());
        Associate(recorder + c.Arguments);
        const std::optional<SeenBox> box = OpenAndAnswer(Address);
        EXPECT_FALSE(box.has_value());
        EXPECT_EQ(RecordedCommandLine(), recorder + c.Expected);
    }
}

// The command is read into 301 bytes: 300 bytes and the zero byte fit.
TEST_F(WebLinkTest, CommandOf300BytesStillStarts)
{
    std::string command = recorder + " ";
    // Pads with one long argument to exactly 300 bytes. The address is appended after that, so the
    // line finally started is longer than the limit on the stored command.
    command += std::string(300 - command.size(), 'x');
    ASSERT_EQ(command.size(), 300u);
    Associate(command);
    EXPECT_FALSE(OpenAndAnswer(Address).has_value());
    EXPECT_EQ(RecordedCommandLine(), command + " " + Address);
}

// Every broken link of the chain ends in the same box, with no owner.
TEST_F(WebLinkTest, BrokenAssociationShowsTheManualOpenBox)
{
    struct Case {
        const char* Name;
        // The lambdas capture nothing so that they convert to this plain pointer; the fixture's
        // members reach them as arguments.
        void (*Prepare)(const PrivateClassesRoot&, const std::string& recorder);
    };
    const std::array<Case, 7> cases{{
        {"no .htm key", [](const PrivateClassesRoot&, const std::string&) {}},
        {".htm without a default value",
         [](const PrivateClassesRoot& c, const std::string&) { c.CreateKey(".htm"); }},
        {"empty .htm default value",
         [](const PrivateClassesRoot& c, const std::string&) { c.SetDefault(".htm", ""); }},
        {"class name longer than the buffer",
         [](const PrivateClassesRoot& c, const std::string&) {
             // One byte over the 300 that fit.
             c.SetDefault(".htm", std::string(301, 'c'));
         }},
        {"class without an open command",
         [](const PrivateClassesRoot& c, const std::string&) {
             c.SetDefault(".htm", "qrvtest.page");
             c.CreateKey("qrvtest.page\\shell\\open");
         }},
        {"command longer than the buffer",
         [](const PrivateClassesRoot& c, const std::string& r) {
             c.SetDefault(".htm", "qrvtest.page");
             std::string command = r + " ";
             // The command names the real recorder and is 301 bytes long, so its length alone is
             // what stops the start.
             command += std::string(301 - command.size(), 'x');
             c.SetDefault("qrvtest.page\\shell\\open\\command", command);
         }},
        {"program that cannot start",
         [](const PrivateClassesRoot& c, const std::string&) {
             c.SetDefault(".htm", "qrvtest.page");
             c.SetDefault("qrvtest.page\\shell\\open\\command",
                          "\"C:\\qrv no such folder\\nobrowser.exe\" \"%1\"");
         }},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case creates only the keys it needs, so keys left by the case before would repair
        // or change the chain under test.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, ".htm");
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "qrvtest.page");
        c.Prepare(classes, recorder);
        const std::optional<SeenBox> box = OpenAndAnswer(Address);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->Owner, nullptr);
        EXPECT_EQ(box->Caption, "資訊");
        EXPECT_EQ(box->Text, ManualOpenText(Address));
        EXPECT_TRUE(box->HasOk);
        EXPECT_FALSE(box->HasYes);
    }
    // The loop never deletes the record, so one check after it covers the cases together.
    EXPECT_EQ(GetFileAttributesA(record.c_str()), INVALID_FILE_ATTRIBUTES);
}

// An address that is not plain never reaches the open command, nor the box
// that would show it: with no ".htm" association a plain one shows the box.
TEST_F(WebLinkTest, AddressThatIsNotPlainIsNeitherOpenedNorShown)
{
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ".htm");
    const char* const addresses[] = {
        "https://a.example/\" & calc", "https://a.example/ x", "file:///C:/windows/system32/calc.exe",
        "https://a.example/%TEMP%", "https://a.example/a|b",
    };
    for (const char* address : addresses) EXPECT_FALSE(OpenAndAnswer(address).has_value()) << address;
    EXPECT_TRUE(OpenAndAnswer(Address).has_value());
}
