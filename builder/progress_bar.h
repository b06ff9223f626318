// The progress bar on stderr while it is a terminal: files and bytes done.
#pragma once

#include <cstdint>
#include <string_view>

struct ProgressBar {
    bool Enabled = false;
    int FilesTotal = 0;
    int64_t BytesTotal = 0;
    int FilesDone = 0;
    int64_t BytesDone = 0;
    int64_t LastDrawn = 0;  // milliseconds, to draw a few times a second at most
};

// Enabled only when stderr is a terminal and wanted is true.
void StartProgress(ProgressBar& bar, bool wanted, int filesTotal, int64_t bytesTotal);
// Shows the counts and what is being done now (drawn at most every 100 ms).
void ShowProgress(ProgressBar& bar, std::string_view stage);
// Clears the bar's line.
void EndProgress(ProgressBar& bar);
