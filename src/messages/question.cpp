// The yes/no question box, modal over the main window.
#include "messages/question.h"

#include <windows.h>

#include "base/session.h"
#include "messages/catalogue.h"

bool AskQuestion(int number, const char* caption, unsigned buttons)
{
    const std::string text = MessageText(number);
    return MessageBoxA(static_cast<HWND>(Session.MainWindow), text.c_str(), caption, buttons | MB_ICONQUESTION) == IDYES;
}
