// The output log: cuts printed text into words, wraps it at 79 byte columns
// and keeps the line that is still growing visible as the list's last item,
// so the user sees each print appear while a run works.
#include "messages/output_log.h"

#include <string>

#include "base/message_pump.h"
#include "messages/catalogue.h"
#include "messages/log_file.h"
#include "support/wide_calls_win32.h"

namespace {

// A word that would end at this column or beyond starts a new line.
constexpr int WrapColumn = 79;

struct LogState {
    HWND List = nullptr;
    int LineCount = 0;    // items in the list; index of the next one added
    std::string Pending;  // the screen line being built
    bool Live = false;    // the last item shows Pending and is replaced next time
    std::string Shown;    // the live item's text
    int Column = 0;       // bytes on the current screen line; survives ResetLog
    std::string Word;     // bytes of the word being collected
    size_t Logged = 0;    // bytes of Pending already in the log file
};

LogState Log;

// The delete and the add of a replaced line must show as one change.
void SetRedraw(bool on)
{
    SendMessageA(Log.List, WM_SETREDRAW, on ? TRUE : FALSE, 0);
}

// Called when a line ends and when a print ends, not for each word: the
// words of one print appear together anyway, and each list update costs a
// repaint of the list (under Wine, most of a run's time went into those).
void ShowPendingLine()
{
    if (Log.Pending.empty())
        return;
    if (Log.Live && Log.Shown == Log.Pending) {
        DrainMessages();
        return;
    }
    SetRedraw(false);
    if (Log.Live) {
        --Log.LineCount;
        SendMessageA(Log.List, LB_DELETESTRING, static_cast<WPARAM>(Log.LineCount), 0);
    }
    (void)SendTextMessage(Log.List, LB_ADDSTRING, 0, Log.Pending);
    SendMessageA(Log.List, LB_SETTOPINDEX, static_cast<WPARAM>(Log.LineCount), 0);
    SetRedraw(true);
    DrainMessages();
    ++Log.LineCount;
    Log.Live = true;
    Log.Shown = Log.Pending;
}

void EndLine()
{
    // A line given to the file at a run's end is not given twice.
    if (Log.Logged == 0 || Log.Logged < Log.Pending.size()) LogFileLine(std::string_view(Log.Pending).substr(Log.Logged));
    Log.Logged = 0;
    if (!Log.Pending.empty()) {
        ShowPendingLine();
    } else {
        SetRedraw(false);
        (void)SendTextMessage(Log.List, LB_ADDSTRING, 0, "");
        SendMessageA(Log.List, LB_SETTOPINDEX, static_cast<WPARAM>(Log.LineCount), 0);
        SetRedraw(true);
        ++Log.LineCount;
        DrainMessages();
    }
    Log.Pending.clear();
    Log.Live = false;
}

// A lone carriage return ends the line; any other piece joins the pending
// line and is shown later.
void EmitPiece(std::string_view piece)
{
    if (piece == "\r")
        EndLine();
    else
        Log.Pending += piece;
}

void FlushWord()
{
    if (!Log.Word.empty()) {
        const int length = static_cast<int>(Log.Word.size());
        if (Log.Column + length < WrapColumn) {
            EmitPiece(Log.Word);
            Log.Column += length;
        } else {
            // A word too long for any line still gets one of its own.
            EmitPiece("\r");
            EmitPiece(Log.Word);
            Log.Column = length;
        }
    }
    Log.Word.clear();
}

// Blanks never wrap: a template's trailing blanks may carry the column past
// the wrap column, which pushes the next word onto a new line.
void FeedChar(char c)
{
    if (c == ' ') {
        FlushWord();
        EmitPiece(" ");
        ++Log.Column;
    } else if (c == '\r') {
        FlushWord();
        EmitPiece("\r");
        Log.Column = 0;
    } else {
        Log.Word += c;
    }
}

}  // namespace

void AttachOutputLog(HWND list)
{
    Log.List = list;
}

void PrintText(std::string_view text)
{
    for (char c : text)
        FeedChar(c);
    FlushWord();
    ShowPendingLine();
}

void PrintMessage(int number)
{
    PrintText(MessageText(number));
}

void EndLogFileLine()
{
    if (Log.Pending.size() <= Log.Logged) return;
    LogFileLine(std::string_view(Log.Pending).substr(Log.Logged));
    Log.Logged = Log.Pending.size();
}

void ResetLog()
{
    EndLogFileLine();
    Log.Logged = 0;
    SendMessageA(Log.List, LB_RESETCONTENT, 0, 0);
    Log.LineCount = 0;
    Log.Pending.clear();
    Log.Live = false;
}
