// Answers the dialog boxes that a test's own thread shows: a thread of its
// own finds the box of this process, records what it showed and clicks.
#pragma once

#include <windows.h>
#include <dlgs.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/tools/window_text_win32.h"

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

