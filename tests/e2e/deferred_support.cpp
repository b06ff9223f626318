// Helpers of the end-to-end tests of files in use and registry changes;
// see deferred_support.h.
#include "tests/e2e/deferred_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "builder/package_writer.h"
#include "builder/stream_writer.h"

namespace {


ByteVector BytesOfText(std::string_view text)
{
    return ByteVector(text.begin(), text.end());
}

std::string WindowsFile(const char* name)
{
    std::array<char, MAX_PATH + 1> folder{};
    const UINT length = GetWindowsDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
    return std::string(folder.data(), length) + "\\" + name;
}

}  // namespace

void AddPatchedFile(ByteVector& out, std::string_view name, std::string_view oldText, std::string_view newText)
{
    PatchedFileFields entry;
    entry.Name = std::string(name);
    const ByteVector newBytes = BytesOfText(newText);
    entry.NewCrc = Crc32Of(newBytes);
    entry.NewSize = static_cast<int32_t>(newBytes.size());
    VariantData variant;
    ASSERT_TRUE(EncodePrefixSuffix(BytesOfText(oldText), newBytes, DecoderParams{}, variant));
    entry.Variants.push_back(variant);
    ASSERT_TRUE(WritePatchedFile(out, entry));
}

void AddAddedFile(ByteVector& out, std::string_view name, std::string_view content)
{
    ASSERT_TRUE(WriteAddedFile(out, name, BytesOfText(content), 0));
}

void AddRemovedFile(ByteVector& out, std::string_view name)
{
    ASSERT_TRUE(WriteRemovedFile(out, name));
}

ByteVector UserFolderPackage(std::string_view backupFolderName, const ByteVector& entries)
{
    ByteVector data;
    EXPECT_TRUE(WriteFolderRecord(data, FolderRecord{}));
    EXPECT_TRUE(WriteSectionStart(data, backupFolderName));
    PutBytes(data, entries);
    WriteEndOfSection(data);
    return data;
}

void PutFile(const std::string& path, std::string_view content)
{
    ASSERT_TRUE(WriteWholeFile(path, BytesOfText(content))) << path;
}

std::string ContentOf(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return "<absent>";
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

int RunCommand(const std::string& commandLine, std::string* output, DWORD timeoutMs)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (output != nullptr) {
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                                        nullptr, &startup, &info);
    if (writeEnd != nullptr) CloseHandle(writeEnd);
    if (!started) {
        if (readEnd != nullptr) CloseHandle(readEnd);
        return -1;
    }
    CloseHandle(info.hThread);
    if (output != nullptr) {
        // Read to the end of the pipe: a full pipe would stop the program.
        output->clear();
        std::array<char, 4096> buffer;
        DWORD got = 0;
        while (ReadFile(readEnd, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
            output->append(buffer.data(), got);
        }
        CloseHandle(readEnd);
    }
    int code = -1;
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        if (GetExitCodeProcess(info.hProcess, &exitCode)) code = static_cast<int>(exitCode);
    } else {
        TerminateProcess(info.hProcess, 254);
    }
    CloseHandle(info.hProcess);
    return code;
}

bool FileHolder::Hold(const std::string& path)
{
    End();
    const std::string ready = path + ".held";
    DeleteFileA(ready.c_str());
    if (!driver::Launch("\"" QRV_HOLD_PATH "\" \"" + path + "\" \"" + ready + "\"", "", process_)) return false;
    for (int i = 0; i < 500; ++i) {
        if (GetFileAttributesA(ready.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileA(ready.c_str());
            return true;
        }
        if (WaitForSingleObject(process_.Handle, 20) == WAIT_OBJECT_0) break;  // it could not open the file
    }
    End();
    return false;
}

void FileHolder::End()
{
    if (process_.Handle == nullptr) return;
    TerminateProcess(process_.Handle, 0);
    // The file is free only once the process has gone.
    WaitForSingleObject(process_.Handle, 10000);
    CloseHandle(process_.Handle);
    process_ = {};
}

std::vector<std::pair<std::string, std::string>> WininitRenames()
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(WindowsFile("WININIT.INI"), bytes)) return lines;
    const std::string text(bytes.begin(), bytes.end());
    bool inRename = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            inRename = _stricmp(line.c_str(), "[rename]") == 0;
            continue;
        }
        const size_t equals = line.find('=');
        if (inRename && equals != std::string::npos) {
            lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return lines;
}

void ClearWininit()
{
    DeleteFileA(WindowsFile("WININIT.INI").c_str());
    DeleteFileA(WindowsFile("wininit.bak").c_str());
}

bool WininitExists()
{
    return GetFileAttributesA(WindowsFile("WININIT.INI").c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SimulateRestart()
{
    return RunCommand("wineboot.exe -r") == 0;
}

std::vector<std::string> LogItems(HWND mainWindow)
{
    for (const driver::Control& control : driver::ReadControls(mainWindow)) {
        if (_stricmp(control.ClassName.c_str(), "ListBox") == 0) return driver::ReadListItems(control.Handle);
    }
    ADD_FAILURE() << "no output list";
    return {};
}

HWND ButtonOf(HWND mainWindow, const std::string& text)
{
    for (const driver::Control& control : driver::ReadControls(mainWindow)) {
        if (_stricmp(control.ClassName.c_str(), "Button") == 0 && control.Text == text) return control.Handle;
    }
    ADD_FAILURE() << "no button " << driver::Utf8FromBig5(text);
    return nullptr;
}

bool WaitUntilEnded(const driver::Process& process, DWORD timeoutMs)
{
    return process.Handle == nullptr || WaitForSingleObject(process.Handle, timeoutMs) == WAIT_OBJECT_0;
}
