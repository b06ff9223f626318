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

#include "app/run_state.h"
#include "ui/main_window.h"
#include "ui/web_link.h"

inline std::string WindowText(HWND window)
{
    char buffer[4096] = {};
    const LRESULT length =
        SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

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
        State.BusyFlag = false;
        State.AbortFlag = false;
        State.RestartPending = false;
        State.TargetText = ".";
        HINSTANCE instance = GetModuleHandleA(nullptr);
        static const bool registered = RegisterMainWindowClass(instance);
        ASSERT_TRUE(registered);
        window = CreateMainWindow(instance);
        ASSERT_NE(window, nullptr);
        controls = Controls();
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
};

// What a watched box showed.
struct SeenBox {
    HWND Owner = nullptr;
    std::string Caption;
    std::string Text;  // the message box's static text (id 0xFFFF)
    bool HasOk = false, HasYes = false, HasNo = false;
};

// Watches, from a thread of its own, for a dialog box ("#32770") of this
// process, records it and posts a click to the given button. A call that
// returns without a box having appeared showed none: the boxes are modal.
class BoxAnswerer {
public:
    // typed: a name entered into an open-file dialog's name box before the click.
    explicit BoxAnswerer(int button, std::string typed = {})
        : button_(button), typed_(std::move(typed)), thread_([this] { Watch(); })
    {
    }
    ~BoxAnswerer() { Finish(); }

    // Stops watching; the box seen, if any.
    std::optional<SeenBox> Finish()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    static bool Shown(HWND box, int id)
    {
        HWND item = GetDlgItem(box, id);
        return item != nullptr && IsWindowVisible(item);
    }

    static HWND FindBox()
    {
        struct Search {
            DWORD Process;
            HWND Found;
        } search{GetCurrentProcessId(), nullptr};
        EnumWindows(
            [](HWND candidate, LPARAM context) -> BOOL {
                auto* s = reinterpret_cast<Search*>(context);
                DWORD process = 0;
                GetWindowThreadProcessId(candidate, &process);
                char className[32] = {};
                GetClassNameA(candidate, className, sizeof className);
                if (process != s->Process || std::string(className) != "#32770" ||
                    !IsWindowVisible(candidate)) {
                    return TRUE;
                }
                s->Found = candidate;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }

    void Watch()
    {
        while (!stop_) {
            if (HWND box = FindBox()) {
                SeenBox seen;
                seen.Owner = GetWindow(box, GW_OWNER);
                seen.Caption = WindowText(box);
                if (HWND text = GetDlgItem(box, 0xFFFF)) seen.Text = WindowText(text);
                seen.HasOk = Shown(box, IDOK);
                seen.HasYes = Shown(box, IDYES);
                seen.HasNo = Shown(box, IDNO);
                seen_ = seen;
                if (HWND name = GetDlgItem(box, cmb13); name != nullptr && !typed_.empty()) {
                    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed_.c_str()));
                }
                PostMessageA(GetDlgItem(box, button_), BM_CLICK, 0, 0);
                return;
            }
            Sleep(10);
        }
    }

    int button_;
    std::string typed_;
    std::atomic<bool> stop_{false};
    std::optional<SeenBox> seen_;
    std::thread thread_;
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
                            nullptr, &root_, nullptr) == ERROR_SUCCESS) {
            overridden_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, root_) == ERROR_SUCCESS;
        }
    }
    ~PrivateClassesRoot()
    {
        if (overridden_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (root_ != nullptr) RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\QrvUiTests");  // only when empty
    }
    PrivateClassesRoot(const PrivateClassesRoot&) = delete;
    PrivateClassesRoot& operator=(const PrivateClassesRoot&) = delete;

    bool Ready() const { return overridden_; }

    // Creates the key and sets its default value (a string).
    void SetDefault(const std::string& key, const std::string& value) const
    {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root_, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &sub, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(sub, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    void CreateKey(const std::string& key) const
    {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root_, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
    }

private:
    std::string path_;
    HKEY root_ = nullptr;
    bool overridden_ = false;
};

// The box OpenWebLink shows when it cannot start the browser.
inline std::string ManualOpenText(const std::string& address)
{
    return "無法自動啟動系統瀏覽器，請自行加以啟動並輸入 \"" + std::string(31, ' ') + address +
           "\"" + std::string(10, ' ');
}
