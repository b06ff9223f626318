// Drawing of the progress line with a carriage return, padded with blanks
// over what the line before left: no terminal codes, so that every console
// shows it (Windows' too, which takes escape codes only when asked).
#include "builder/making/progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "builder/system/host_process.h"

namespace {

// Columns of UTF-8 text, counting every character as one (wide characters
// as two).
int Columns(std::string_view text)
{
    int columns = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;
        columns += byte >= 0xE0 ? 2 : 1;  // CJK and most three-byte characters fill two columns
    }
    return columns;
}

// The text cut to at most width columns, at a character boundary; the start
// is dropped (a path's end says more than its start).
std::string CutFront(std::string_view text, int width)
{
    if (Columns(text) <= width) return std::string(text);
    if (width < 4) return {};
    size_t start = 0;
    while (start < text.size() && Columns(text.substr(start)) > width - 3) {
        ++start;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    }
    return "..." + std::string(text.substr(start));
}

}  // namespace

std::string ProgressLine(const ProgressBar& bar, std::string_view stage, std::string_view detail, int width)
{
    const double share = bar.BytesTotal > 0 ? static_cast<double>(bar.BytesDone) / static_cast<double>(bar.BytesTotal)
                                            : 0.0;
    char head[96];
    if (bar.BytesTotal > 0) {
        std::snprintf(head, sizeof head, "%-11.11s %3d%% %.1f/%.1f MiB", std::string(stage).c_str(),
                      static_cast<int>(share * 100.0), static_cast<double>(bar.BytesDone) / 1048576.0,
                      static_cast<double>(bar.BytesTotal) / 1048576.0);
    } else {
        std::snprintf(head, sizeof head, "%s", std::string(stage).c_str());  // before the work is known
    }
    std::string line = head;
    const int room = width - 1 - static_cast<int>(line.size()) - 1;
    if (static_cast<int>(line.size()) > width - 1) return line.substr(0, static_cast<size_t>(std::max(width - 1, 0)));
    if (!detail.empty() && room > 0) line += " " + CutFront(detail, room);
    return line;
}

void StartProgress(ProgressBar& bar, bool wanted)
{
    bar = ProgressBar{};
    bar.Enabled = wanted && ErrorIsTerminal();
}

void ShowProgress(ProgressBar& bar, std::string_view stage, std::string_view detail)
{
    if (!bar.Enabled) return;
    const int64_t now = MonotonicMilliseconds();
    if (now - bar.LastDrawn < 100 && stage == bar.LastStage) return;
    bar.LastDrawn = now;
    bar.LastStage = std::string(stage);
    const std::string line = ProgressLine(bar, stage, detail, TerminalColumns());
    const int columns = Columns(line);
    const std::string drawn = "\r" + line + std::string(static_cast<size_t>(std::max(bar.LastColumns - columns, 0)), ' ');
    bar.LastColumns = columns;
    std::fputs(drawn.c_str(), stderr);
    std::fflush(stderr);
}

void EndProgress(ProgressBar& bar)
{
    if (!bar.Enabled) return;
    const std::string blank = "\r" + std::string(static_cast<size_t>(bar.LastColumns), ' ') + "\r";
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
}
