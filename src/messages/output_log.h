// The output log: messages cut into words in the window's list,
// wrapped at 79 byte columns, the growing line shown as the last item.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/result_code.h"

// The list box that shows the log; the main window attaches it when it is made.
void AttachOutputLog(HWND list);
void PrintMessage(int number);
// Feeds text as it stands (placeholders already expanded); PrintMessage is
// PrintText of MessageText. Lets tests print arbitrary lines.
void PrintText(std::string_view text);
inline void PrintMessage(ResultCode code) { PrintMessage(MessageNumber(code)); }
// Empties the list at the start of a run; the column survives.
void ResetLog();
// Gives the log file the line still growing on the screen, at the end of a
// run; the list is left as it is.
void EndLogFileLine();
