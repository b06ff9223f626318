// The engine tests' helpers; see engine_fixture.h.
#include "tests/engine/engine_fixture.h"

#include "base/session.h"
#include "messages/output_log.h"
#include "support/file_ops.h"
#include "support/text.h"
#include "tests/tools/list_box_win32.h"
#include "ui/main_window.h"

void EngineTest::SetUp()
{
    Session = SessionState{};
    HINSTANCE instance = GetModuleHandleA(nullptr);
    static const bool registered = RegisterMainWindowClass(instance);
    ASSERT_TRUE(registered);
    window_ = CreateMainWindow(instance);
    ASSERT_NE(window_, nullptr);
    // The log's column outlives ResetLog; a line break brings it back to 0.
    PrintText("\r");
    ResetLog();
    SetInstalledFolder(target_.Path());
    // Actions called on their own name run_'s entry and folder, as a whole
    // run does; Apply applies package_.
    Session.RunFolder = &run_.CurrentFolder;
    Session.RunEntryName = &run_.Entry.Name;
    SetPackageToApply(&package_);
}

void EngineTest::TearDown()
{
    run_ = ApplyRun{};
    package_ = LoadedPackage{};
    if (IsWindow(window_)) DestroyWindow(window_);
    // WM_DESTROY posts the quit message; later message boxes would end at once.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void EngineTest::UsePayload(const ByteVector& folderData)
{
    static int payloads = 0;
    const std::string path = work_.Join("payload" + std::to_string(++payloads));
    ASSERT_TRUE(WriteNewFile(path, std::string_view(reinterpret_cast<const char*>(folderData.data()),
                                                    folderData.size())));
    package_ = LoadedPackage{};
    package_.Payload.Reset(OpenReadOnly(path));
    ASSERT_TRUE(package_.Payload);
    package_.FolderRecordsStart = 0;
    // A fresh run over it, as ExecuteApplyRun would make.
    run_ = ApplyRun(package_, target_.Path());
}

void EngineTest::UseSection(std::string_view backupFolderName, const ByteVector& entries)
{
    UsePayload(UserFolderData(backupFolderName, entries));
}

std::vector<std::string> EngineTest::LogLines() const
{
    return ListBoxItems(Controls().OutputList);
}

std::string EngineTest::LogText() const
{
    std::string text;
    for (const std::string& line : LogLines()) text += line + "\n";
    return text;
}

std::string EngineTest::KilledRunJournal(std::string_view items) const
{
    std::string text = "QRVJOURNAL\nPACKAGE ";
    AppendHex(text, package_.Header.Bytes.data(), package_.Header.Bytes.size());
    return text + " " + std::to_string(FileLength(package_.Payload.Get())) + "\n" + std::string(items);
}
