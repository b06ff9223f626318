// The yes/no question box, modal over the main window.
#include "messages/question.h"

#include <windows.h>

#include "messages/catalogue.h"
#include "ui/main_window.h"

bool AskQuestion(int number, const char* caption, unsigned buttons)
{
    const std::string text = MessageText(number);
    return MessageBoxA(MainWindowHandle(), text.c_str(), caption, buttons | MB_ICONQUESTION) == IDYES;
}
