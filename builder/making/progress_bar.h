// The progress line on stderr while it is a terminal: the stage (scanning,
// encoding, compressing, verifying), bytes done of the bytes to encode, and
// what is being worked on, cut to the terminal's width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ProgressBar {
    bool Enabled = false;
    int64_t BytesTotal = 0;  // the work of the encoding stage
    int64_t BytesDone = 0;
    int64_t LastDrawn = -1000;  // milliseconds, to draw a few times a second at most
    std::string LastStage;      // a new stage is drawn at once
    int LastColumns = 0;        // of the line drawn last, which the next one covers
};

// Enabled only when stderr is a terminal and wanted is true.
void StartProgress(ProgressBar& bar, bool wanted);
// Shows the stage, the bytes and the detail (drawn at most every 100 ms
// within one stage).
void ShowProgress(ProgressBar& bar, std::string_view stage, std::string_view detail);
// Clears the line.
void EndProgress(ProgressBar& bar);

// The line as drawn for a terminal of the given width (without the
// carriage return and the padding): never wider than width - 1 columns.
std::string ProgressLine(const ProgressBar& bar, std::string_view stage, std::string_view detail, int width);
