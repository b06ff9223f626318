// A file in use on the 95/98/Me family (the prefix's Windows version for
// the applier set to win98): the moves go into the "rename" section of
// WININIT.INI, absolute and with short sources, and the restart carries
// them out. In a Wine prefix of its own.
#include "tests/e2e/in_use_fixture.h"

namespace {

constexpr char AppDefaultsKey[] = "Software\\Wine\\AppDefaults\\upgrade.exe";

std::string ShortForm(const std::string& path)
{
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    EXPECT_GT(length, 0u) << path;
    return std::string(buffer, length);
}

// Every component fits 8.3 (or is "."), after the drive.
bool IsShortForm(const std::string& path)
{
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return false;
    size_t start = 3;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        const size_t dot = part.find('.');
        const size_t stem = dot == std::string::npos ? part.size() : dot;
        const size_t extension = dot == std::string::npos ? 0 : part.size() - dot - 1;
        if (part != "." && (part.empty() || stem > 8 || extension > 3)) return false;
        start = end + 1;
    }
    return true;
}

class Win98Test : public InUseTest {
protected:
    void SetUp() override
    {
        InUseTest::SetUp();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, AppDefaultsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        const char version[] = "win98";
        EXPECT_EQ(RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void TearDown() override
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, AppDefaultsKey);
        InUseTest::TearDown();
    }
};

TEST_F(Win98Test, MovesGoToWininitInWalkOrderAndTheRestartCarriesThemOut)
{
    const std::string target = MakeTarget("win98");
    InstallOld(target);
    const std::string app = MakeApplier("upgrade.exe", InUsePackage());

    // No argument: the target folder is the current folder, ".".
    HWND box = RunUntilQuestion(Quote(app), target, target);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(driver::ReadMessageBox(box).Caption, RestartCaption);

    // Destinations: relative ones behind the short form of the current
    // folder. Sources: absolute and short, naming the files to move.
    const std::string folder = ShortForm(target);
    const auto lines = WininitRenames();
    const Names keys = [&] {
        Names k;
        for (const auto& line : lines) k.push_back(line.first);
        return k;
    }();
    EXPECT_EQ(keys, (Names{folder + "\\.\\bak\\b.dll", folder + "\\.\\b.dll", folder + "\\.\\c.txt",
                           folder + "\\.\\bak\\r1.txt"}));
    const Names sourceContents = {OldB, NewB, AddedC, RetiredR1};
    ASSERT_EQ(lines.size(), sourceContents.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].second);
        EXPECT_TRUE(IsShortForm(lines[i].second));
        EXPECT_EQ(ReadWholeFile(lines[i].second), sourceContents[i]);
    }
    // Nothing went through the delayed moves of the NT family.
    EXPECT_EQ(PendingRenames(), Names{});

    ASSERT_TRUE(driver::AnswerMessageBox(box, IDNO));
    ASSERT_TRUE(driver::WaitForIdle(window_));
    EXPECT_TRUE(IsCheckPassThenWaiting(LogItems(window_)));

    Restart();
    EXPECT_FALSE(WininitExists());
    ExpectUpgraded(target);
}

}  // namespace
