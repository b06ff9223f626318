// The log file: Big5 lines converted to UTF-8 and appended with CRLF.
#include "messages/log_file.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "support/code_page_950.h"
#include "support/text.h"
#include "support/wide_calls_win32.h"

namespace {

HANDLE LogHandle = INVALID_HANDLE_VALUE;

// Through UTF-16: on the NT family by the package's own table (and its
// escapes, for a folder's name that Big5 lacks), whatever the system has
// installed; on 95/98/Me with the system's Big5 table, and where it has
// none, its ANSI code page's.
std::string Utf8FromBig5(std::string_view text)
{
    std::u16string units;
    if (OnNtFamily()) {
        (void)Utf16FromBig5(text, units, Escapes::Read);
        return Utf8FromUtf16(units);
    }
    if (text.empty()) return {};
    constexpr UINT Big5CodePage = 950;
    const int size = static_cast<int>(text.size());
    std::vector<wchar_t> wide(text.size());
    int count = MultiByteToWideChar(Big5CodePage, 0, text.data(), size, wide.data(), size);
    if (count <= 0) count = MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), size);
    for (int i = 0; i < count; ++i) units += static_cast<char16_t>(wide[static_cast<size_t>(i)]);
    return Utf8FromUtf16(units);
}

// At the end each time: another run may append to the same file.
void WriteRaw(std::string_view bytes)
{
    DWORD written = 0;
    (void)SetFilePointer(LogHandle, 0, nullptr, FILE_END);
    (void)WriteFile(LogHandle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// CR ends a line in our texts; each becomes the file's CRLF.
void WriteLines(std::string_view text)
{
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r') {
            out += Utf8FromBig5(text.substr(start, i - start));
            out += "\r\n";
            start = i + 1;
        }
    }
    WriteRaw(out);
}

std::string FirstLine(const std::string& text)
{
    const size_t end = text.find_first_of("\r\n\1");
    return text.substr(0, end);
}

std::string NowText()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

bool LogFileOpen()
{
    return LogHandle != INVALID_HANDLE_VALUE;
}

}  // namespace

bool OpenLogFile(const std::string& path)
{
    constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = OnNtFamily() ? CreateFileW(WideFromText(path).c_str(), GENERIC_WRITE, Share, nullptr, OPEN_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr)
                               : CreateFileA(path.c_str(), GENERIC_WRITE, Share, nullptr, OPEN_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // A folder named as the file opens for nothing useful.
    if (file == INVALID_HANDLE_VALUE) return false;
    LogHandle = file;
    if (GetFileSize(file, nullptr) == 0) WriteRaw("\xEF\xBB\xBF");
    return true;
}

void LogFileLine(std::string_view text)
{
    if (LogFileOpen()) WriteLines(text);
}

void LogRunStart(const LogHeading& heading)
{
    if (!LogFileOpen()) return;
    WriteLines("==== " + NowText() + " ====");
    WriteLines("升級檔: " + heading.PackagePath);
    WriteLines("說明: " + FirstLine(heading.Description));
    WriteLines("目標資料夾: " + heading.TargetFolder);
    WriteLines("模式: " + heading.Mode);
}

void LogRunEnd(ExitCode code, bool checkOnly)
{
    if (!LogFileOpen()) return;
    WriteLines("結果: " + std::string(OutcomeText(code, checkOnly)));
    WriteLines("結束代碼: " + DecimalText(static_cast<int32_t>(code)));
    FlushFileBuffers(LogHandle);
}
