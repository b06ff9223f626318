// A package's publisher, link, title and long description in the real
// applier's window, read back through the window driver; a crafted package
// whose link could change the browser's command line is refused.
#include <string>

#include "builder/writing/package_writer.h"
#include "package/package_extension.h"
#include "support/handles_win32.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr char Link[] = "https://www.example.com.tw/support?product=app";

std::string Quote(const std::string& path) { return "\"" + path + "\""; }

// Release notes of about size bytes in Big5, lines broken by zero bytes.
std::string ReleaseNotes(size_t size)
{
    std::string notes;
    for (int line = 1; notes.size() < size; ++line)
        notes += std::to_string(line) + ". 修正檔案比對與備份的問題 (fixes)" + '\0';
    notes.pop_back();
    return notes;
}

// ".htm" documents of a class that has no open command: the link then
// shows its box, which names the address it was to open.
class NoBrowser {
public:
    NoBrowser()
    {
        ScopedKey key;
        ready_ = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\.htm", 0, nullptr, 0, KEY_WRITE, nullptr,
                                 key.Receive(), nullptr) == ERROR_SUCCESS &&
                 RegSetValueExA(key.Get(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>("qrvtest.nobrowser"),
                                18) == ERROR_SUCCESS;
    }
    ~NoBrowser() { RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes\\.htm"); }
    bool Ready() const { return ready_; }

private:
    bool ready_ = false;
};

class BrandingTest : public EndToEndTest {
protected:
    // The applier with an empty section and the extension's fields; text
    // block 2 holds the description's first part.
    std::string MakeBranded(const std::string& name, const PackageExtension& extension)
    {
        std::vector<uint8_t> stub;
        EXPECT_TRUE(ReadWholeFile(StubPath(), stub));
        const std::string head = extension.Description.substr(0, 1000);
        std::vector<uint8_t> data = EmptyFolderData();
        const size_t offset = head.size() + data.size();
        AppendExtensionArea(extension, data);
        PackageParts parts{.Stub = stub, .Compressed = true};
        parts.Description = BytesOf(head);
        parts.FolderData = data;
        AnnounceExtension(parts.OtherFlags, parts.OpaqueBlock, static_cast<uint32_t>(offset),
                          static_cast<uint32_t>(data.size() + head.size() - offset));
        const std::string path = Folder() + name;
        EXPECT_TRUE(WritePackageFile(parts, path));
        return path;
    }
};

}  // namespace

TEST_F(BrandingTest, WindowShowsThePublisherLinkTitleAndWholeDescription)
{
    NoBrowser noBrowser;
    ASSERT_TRUE(noBrowser.Ready());
    for (const size_t size : {size_t{10000}, size_t{32768}}) {
        SCOPED_TRACE(size);
        const std::string notes = ReleaseNotes(size);
        const std::string app = MakeBranded("branded.exe", {"範例軟體股份有限公司 Example", Link, "範例程式 4.2 升級", notes});
        Start(Quote(app));
        HWND window = driver::WaitForMainWindow(process_.Id);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(driver::WaitForIdle(window));
        EXPECT_EQ(WindowText(window), "範例程式 4.2 升級");

        std::string shown;
        for (const char c : notes) shown += c == '\0' ? std::string("\r\r\n") : std::string(1, c);
        const std::vector<driver::Control> controls = driver::ReadControls(window);
        ASSERT_GE(controls.size(), 6u);
        EXPECT_TRUE(controls[4].Visible);
        EXPECT_EQ(LongWindowText(controls[4].Handle), shown);

        // The name opens the publisher's link: wherever the footer's line
        // starts (15 to 137), the name is wide enough to cover x 137.
        driver::ClickAt(window, 137, 355);
        HWND box = driver::WaitForMessageBox(process_.Id);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(driver::ReadMessageBox(box).Text,
                  "無法自動啟動系統瀏覽器，請自行加以啟動並輸入 \"" + std::string(31, ' ') + Link + "\"" +
                      std::string(10, ' '));
        ASSERT_TRUE(driver::AnswerMessageBox(box, IDOK));
        driver::RequestClose(window);
        EXPECT_EQ(driver::WaitForExit(process_), 0);
    }
}

// A link that would reach the browser's command line with a quote, a blank
// or another scheme makes the package a damaged one: no window, nothing
// opened.
TEST_F(BrandingTest, CraftedPackageWithABadLinkIsDamaged)
{
    const std::string links[] = {
        "https://a.example/\" --new-window calc",
        "https://a.example/ x",
        "file:///C:/windows/system32/calc.exe",
    };
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        const std::string app = MakeBranded("crafted.exe", {"範例軟體", link, "", ""});
        Start(Quote(app));
        HWND box = driver::WaitForMessageBox(process_.Id);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(driver::ReadMessageBox(box).Text, "錯誤!! 升級檔已損壞!      ");
        EXPECT_EQ(driver::FindProcessWindow(process_.Id, "Vexlund GUI", true), nullptr);
        ASSERT_TRUE(driver::AnswerMessageBox(box, IDOK));
        EXPECT_EQ(driver::WaitForExit(process_), 255);
    }
}
