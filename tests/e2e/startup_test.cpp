// Start-up and stop of the real applier: the usage box, the load-error box,
// the window, and the exit codes, seen from outside as a person would.
#include <algorithm>

#include "builder/writing/package_writer.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr char UsageCaption[] = "命令列使用語法   ";
constexpr char ErrorCaption[] = "錯誤 ";
constexpr char UsageLine[] = "語法: Patchname.exe [路徑] \r";
constexpr char WindowTitle[] = "升級更新程式                         ";

std::string Quote(const std::string& path) { return "\"" + path + "\""; }

class StartupTest : public EndToEndTest {};

TEST_F(StartupTest, UsageBoxEndsWithExitCodeOne)
{
    const std::string app = MakeApplier("upgrade.exe", EmptyFolderData());
    const char* arguments[] = {" -h", " C:\\a C:\\b", " C:\\a -h", " \"\" -h", " /?", " /verysilent C:\\a"};
    for (const char* args : arguments) {
        Start(Quote(app) + args);
        HWND box = driver::WaitForMessageBox(process_.Id);
        ASSERT_NE(box, nullptr) << args;
        const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
        EXPECT_EQ(info.Caption, UsageCaption) << args;
        // The usage line, then the switches and the exit codes.
        EXPECT_EQ(info.Text.rfind(UsageLine, 0), 0u) << args;
        EXPECT_NE(info.Text.find("/norestart"), std::string::npos) << args;
        EXPECT_NE(info.Text.find("3010"), std::string::npos) << args;
        EXPECT_EQ(info.Buttons, std::vector<int>{IDOK}) << args;
        // No window exists before the usage box.
        EXPECT_EQ(driver::FindProcessWindow(process_.Id, "Vexlund GUI", false), nullptr) << args;
        ASSERT_TRUE(driver::AnswerMessageBox(box, IDOK));
        EXPECT_EQ(driver::WaitForExit(process_), 1) << args;
    }
}

TEST_F(StartupTest, DamagedPackageShowsItsErrorAndEndsWith255)
{
    // A stub with nothing appended: its last bytes are no trailer.
    std::vector<uint8_t> stub;
    ASSERT_TRUE(ReadWholeFile(StubPath(), stub));
    const std::string bare = WriteFile("bare.exe", stub);

    // A package whose deflate data is damaged.
    const std::string broken = MakeApplier("broken.exe", EmptyFolderData(), "", true);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(broken, bytes));
    const uint32_t distance = bytes[bytes.size() - 8] | (bytes[bytes.size() - 7] << 8) |
                              (bytes[bytes.size() - 6] << 16) | (bytes[bytes.size() - 5] << 24);
    const size_t payloadArea = bytes.size() - distance + 78;
    std::fill(bytes.begin() + static_cast<ptrdiff_t>(payloadArea), bytes.end() - 8, uint8_t{0xFF});
    ASSERT_TRUE(WriteWholeFile(broken, bytes));

    struct Case {
        std::string path;
        std::string text;
    } cases[] = {
        {bare, "\r錯誤!! \"" + bare + "\" 無法解讀或者並非升級檔。       "},
        {broken, "錯誤!! 升級檔已損壞!      "},
    };
    for (const Case& c : cases) {
        Start(Quote(c.path));
        HWND box = driver::WaitForMessageBox(process_.Id);
        ASSERT_NE(box, nullptr) << c.path;
        const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
        EXPECT_EQ(info.Caption, ErrorCaption);
        EXPECT_EQ(info.Text, c.text);
        EXPECT_EQ(driver::FindProcessWindow(process_.Id, "Vexlund GUI", true), nullptr);
        ASSERT_TRUE(driver::AnswerMessageBox(box, IDOK));
        EXPECT_EQ(driver::WaitForExit(process_), 255);
    }
    EXPECT_TRUE(TemporaryPayloadFiles(TemporaryFolder()).empty());
}

TEST_F(StartupTest, ClosedWindowEndsWithZeroAndRemovesThePayloadFile)
{
    const std::string app = MakeApplier("upgrade.exe", EmptyFolderData(), "Sample upgrade");
    Start(Quote(app));
    HWND window = driver::WaitForMainWindow(process_.Id);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowText(window), WindowTitle);
    EXPECT_EQ(driver::ClassOf(window), "Vexlund GUI");
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME),
              WS_CAPTION | WS_SYSMENU);
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 600);
    EXPECT_EQ(frame.bottom - frame.top, 405);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXFULLSCREEN) - 600) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYFULLSCREEN) - 405) / 2);
    // The payload lives in a delete-on-close temporary file while the program runs.
    EXPECT_EQ(TemporaryPayloadFiles(TemporaryFolder()).size(), 1u);

    // The first run starts at once; closing while idle ends the program.
    ASSERT_TRUE(driver::WaitForIdle(window));
    driver::RequestClose(window);
    EXPECT_EQ(driver::WaitForExit(process_), 0);
    EXPECT_TRUE(TemporaryPayloadFiles(TemporaryFolder()).empty());
}

// A person who closes the window the moment it shows: whether the request
// meets start-up, the first run or the idle window, the program ends.
TEST_F(StartupTest, ClosedAsSoonAsShownAlwaysEnds)
{
    const std::string app = MakeApplier("upgrade.exe", EmptyFolderData());
    for (int attempt = 0; attempt < 15; ++attempt) {
        Start(Quote(app));
        HWND window = driver::WaitForMainWindow(process_.Id);
        ASSERT_NE(window, nullptr) << attempt;
        driver::RequestClose(window);
        // Either the program ends, or the request met the run, which asks
        // before it stops. Whichever comes, however slowly the machine goes.
        HWND box = nullptr;
        for (const DWORD start = GetTickCount();
             WaitForSingleObject(process_.Handle, 50) == WAIT_TIMEOUT &&
             (box = driver::FindProcessWindow(process_.Id, "#32770", true)) == nullptr;) {
            ASSERT_LT(GetTickCount() - start, 30000u) << "neither ended nor asked, attempt " << attempt;
        }
        if (box != nullptr) {
            ASSERT_TRUE(driver::AnswerMessageBox(box, IDYES));
            ASSERT_TRUE(driver::WaitForIdle(window));
            driver::RequestClose(window);
        }
        // 0 when the run was over first; 1602 when the close stopped it or
        // came before it.
        const int exitCode = driver::WaitForExit(process_, 10000);
        EXPECT_TRUE(exitCode == 0 || exitCode == 1602) << attempt << ": " << exitCode;
    }
    EXPECT_TRUE(TemporaryPayloadFiles(TemporaryFolder()).empty());
}

}  // namespace
