// The yes/no question box, owned by the main window.
#pragma once

// Shows MessageText(number) with the caption and the button set (MB_ flags)
// joined with the question icon; true exactly when the answer was Yes.
bool AskQuestion(int number, const char* caption, unsigned buttons);
