// Drawing of the progress bar with a carriage return and an erase-line code.
#include "builder/progress_bar.h"

#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <string>

namespace {

// Draws the bar by rewriting one line on stderr: a draw returns to the line's start, prints bar
// and counts, and erases the rest. StartProgress must come first, since it decides Enabled, which
// the other two calls obey. Between draws the caller updates FilesDone and BytesDone itself.
int64_t NowMilliseconds()
{
    // <chrono> cannot be compiled here: its "µs" has no Big5 form.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void StartProgress(ProgressBar& bar, bool wanted, int filesTotal, int64_t bytesTotal)
{
    bar = ProgressBar{};
    bar.Enabled = wanted && isatty(STDERR_FILENO) == 1;
    bar.FilesTotal = filesTotal;
    bar.BytesTotal = bytesTotal;
}

void ShowProgress(ProgressBar& bar, std::string_view stage)
{
    if (!bar.Enabled) return;
    const int64_t now = NowMilliseconds();
    // Once all files are done the interval no longer counts, so the final state is drawn.
    if (now - bar.LastDrawn < 100 && bar.FilesDone < bar.FilesTotal) return;
    bar.LastDrawn = now;
    constexpr int Width = 30;
    // Files stand in when there are no bytes to count; with neither, the bar is full.
    const double share = bar.BytesTotal > 0 ? static_cast<double>(bar.BytesDone) / static_cast<double>(bar.BytesTotal)
                                            : (bar.FilesTotal > 0 ? double(bar.FilesDone) / bar.FilesTotal : 1.0);
    // Rounds to the nearest cell: a share of 0.25 gives 7.5 + 0.5, so 8 marks and 22 dashes.
    const int filled = static_cast<int>(share * Width + 0.5);
    std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(Width - filled), '-') + "] ";
    char counts[96];
    std::snprintf(counts, sizeof counts, "%d/%d files, %.1f/%.1f MiB ", bar.FilesDone, bar.FilesTotal,
                  static_cast<double>(bar.BytesDone) / 1048576.0, static_cast<double>(bar.BytesTotal) / 1048576.0);
    line += counts;
    line += stage.substr(0, 30);
    line += "\x1b[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void EndProgress(ProgressBar& bar)
{
    if (!bar.Enabled) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
}
