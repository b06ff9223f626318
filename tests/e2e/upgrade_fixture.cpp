// Set-up of the end-to-end upgrade tests; see upgrade_fixture.h.
#include "tests/e2e/upgrade_fixture.h"

#include <algorithm>

#include "builder/writing/package_writer.h"
#include "tests/tools/scratch_folder.h"

std::string SampleContent(uint32_t seed, size_t size)
{
    std::string content(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : content) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return content;
}

namespace logline {

std::string Blanks(size_t count) { return std::string(count, ' '); }

const std::string Checking = "正在檢查此升級檔是否可以正確套用:" + Blanks(9);
const std::string Done = "完畢";
const std::string UpToDate = "(檔案早已更新)" + Blanks(7);
const std::string NoSource = "(檔案來源不符)" + Blanks(6);
const std::string Applied = "已順利套用升級檔!" + Blanks(19);
const std::string Unchanged = "所有檔案均未更改，此資料夾仍是原來的版本。";

std::string File(std::string_view name, std::string_view outcome)
{
    return "正準備更新檔案 \"" + std::string(name) + "\":" + Blanks(11) + std::string(outcome);
}

}  // namespace logline

namespace {

// The first control is the Exit button; it reads "結束(&E)" and is enabled
// only while no run is going on.
bool IsIdle(HWND window)
{
    HWND exitButton = GetWindow(window, GW_CHILD);
    return exitButton && IsWindowEnabled(exitButton) && WindowText(exitButton) == "結束(&E)";
}

constexpr DWORD RunTimeoutMs = 60000;

}  // namespace

void UpgradeTest::SetUp()
{
    EndToEndTest::SetUp();
    SetInstalledFolder(Folder() + "app");
    ASSERT_TRUE(CreateDirectoryA(App().c_str(), nullptr));
}

void UpgradeTest::ClearInstalled() const
{
    RemoveTree(App());
    ASSERT_TRUE(CreateDirectoryA(App().c_str(), nullptr));
}

void UpgradeTest::Install(std::string_view name, std::string_view content, uint32_t dosTime) const
{
    InstalledFolder::Install(name, content);
    const std::string path = Installed(name);
    ASSERT_TRUE(SetLastWriteDosTime(path, dosTime)) << path;
}

HWND UpgradeTest::StartUpgrade(const std::string& applier, const std::string& argument,
                               const std::string& currentFolder)
{
    std::string line = "\"" + applier + "\"";
    if (!argument.empty()) line += " \"" + argument + "\"";
    if (!driver::Launch(line, currentFolder.empty() ? Folder() : currentFolder, process_)) {
        ADD_FAILURE() << "cannot start " << line << " (error " << process_.LaunchError << ")";
        return nullptr;
    }
    HWND window = driver::WaitForMainWindow(process_.Id);
    if (!window) {
        ADD_FAILURE() << "no main window";
        return nullptr;
    }
    // The window is idle for a moment before its first run too. The run has
    // begun once the list holds a line (it is empty until then), and once
    // begun the window is idle again only when the run is over; so look at
    // the list first.
    const HWND list = ControlOf(window, OutputList).Handle;
    const DWORD start = GetTickCount();
    for (;;) {
        if (SendMessageW(list, LB_GETCOUNT, 0, 0) > 0 && IsIdle(window)) return window;
        if (!IsWindow(window) || GetTickCount() - start > RunTimeoutMs) {
            ADD_FAILURE() << "the first run did not end";
            return nullptr;
        }
        Sleep(20);
    }
}

bool UpgradeTest::PressAltA(HWND window) const
{
    // Sent, not posted: the shortcut runs the package inside the window
    // procedure, so the send returns when the run is over.
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_SYSCHAR, 'a', 1 << 29, SMTO_NORMAL, RunTimeoutMs, &result) != 0 &&
           IsIdle(window);
}

Lines UpgradeTest::LogLines(HWND window) const
{
    return OtherProcessListBoxItems(ControlOf(window, OutputList).Handle);
}

driver::Control UpgradeTest::ControlOf(HWND window, ControlIndex index) const
{
    const std::vector<driver::Control> controls = driver::ReadControls(window);
    if (static_cast<size_t>(index) >= controls.size()) {
        ADD_FAILURE() << "the window has " << controls.size() << " controls";
        return {};
    }
    return controls[static_cast<size_t>(index)];
}

void UpgradeTest::CloseWindow(HWND window, int expectedExit)
{
    EXPECT_EQ(CloseWindowExit(window), expectedExit);
}

int UpgradeTest::CloseWindowExit(HWND window)
{
    driver::RequestClose(window);
    return driver::WaitForExit(process_);
}
