// Test helpers of the window tests: a fresh main window per test, a watcher
// that answers the modal boxes the code under test opens on this thread, and
// a private HKEY_CLASSES_ROOT for the web link.
#pragma once

#include <windows.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/session.h"
#include "package/loader.h"
#include "ui/main_window.h"
#include "support/handles_win32.h"
#include "tests/tools/box_answerer.h"
#include "tests/tools/window_text_win32.h"
#include "ui/main_window.h"
#include "ui/web_link.h"

// The control's rectangle in its parent's client coordinates.
inline RECT ChildRect(HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// WM_DESTROY posts the quit message; take it off the queue so that later
// message boxes of the same process do not end at once.
inline bool TakeQuitMessage()
{
    MSG msg;
    bool found = false;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) found = true;
    return found;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session.BusyFlag = false;
        Session.AbortFlag = false;
        Session.RestartPending = false;
        HINSTANCE instance = GetModuleHandleA(nullptr);
        static const bool registered = RegisterMainWindowClass(instance);
        ASSERT_TRUE(registered);
        window = CreateMainWindow(instance);
        ASSERT_NE(window, nullptr);
        controls = Controls();
        ShowBranding(PackageExtension{});  // the maker's footer, whatever a test before set
        // A package without a payload: a run stops at its folder record.
        SetPackageToApply(&package);
    }

    void TearDown() override
    {
        if (IsWindow(window)) DestroyWindow(window);
        TakeQuitMessage();
    }

    // Sets the field as typing would: no prefix rule, no draining.
    void SetField(const char* text)
    {
        SendMessageA(controls.TargetField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }

    HWND window = nullptr;
    MainControls controls;
    LoadedPackage package;
};

// Points this process's HKEY_CLASSES_ROOT at an empty key of its own for the
// test's lifetime, so the tests neither see nor change the prefix's file
// associations; the key is deleted afterwards.
class PrivateClassesRoot {
public:
    PrivateClassesRoot()
        : path_("Software\\QrvUiTests\\Classes" + std::to_string(GetCurrentProcessId()))
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, root_.Receive(), nullptr) == ERROR_SUCCESS) {
            overridden_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, root_.Get()) == ERROR_SUCCESS;
        }
    }
    ~PrivateClassesRoot()
    {
        if (overridden_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        root_ = ScopedKey();
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\QrvUiTests");  // only when empty
    }
    PrivateClassesRoot(const PrivateClassesRoot&) = delete;
    PrivateClassesRoot& operator=(const PrivateClassesRoot&) = delete;

    bool Ready() const { return overridden_; }

    // Creates the key and sets its default value (a string).
    void SetDefault(const std::string& key, const std::string& value) const
    {
        ScopedKey sub;
        ASSERT_EQ(RegCreateKeyExA(root_.Get(), key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  sub.Receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(sub.Get(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
    }
    void CreateKey(const std::string& key) const
    {
        ScopedKey sub;
        ASSERT_EQ(RegCreateKeyExA(root_.Get(), key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  sub.Receive(), nullptr),
                  ERROR_SUCCESS);
    }

private:
    std::string path_;
    ScopedKey root_;
    bool overridden_ = false;
};

// The box OpenWebLink shows when it cannot start the browser.
inline std::string ManualOpenText(const std::string& address)
{
    return "無法自動啟動系統瀏覽器，請自行加以啟動並輸入 \"" + std::string(31, ' ') + address +
           "\"" + std::string(10, ' ');
}
