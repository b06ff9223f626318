// The yes/no question box, modal over the main window.
#include "messages/question.h"

#include <windows.h>

#include "base/session.h"
#include "messages/catalogue.h"
#include "support/wide_calls_win32.h"

bool AskQuestion(int number, const char* caption, unsigned buttons)
{
    const std::string text = MessageText(number);
    return ShowMessageBox(static_cast<HWND>(Session.MainWindow), text, caption, buttons | MB_ICONQUESTION) == IDYES;
}
