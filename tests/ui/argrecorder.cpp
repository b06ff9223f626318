// A stand-in browser for the web link tests: writes the command line it was
// started with into the file that QRV_ARGRECORDER_OUT names, then exits.
// The file appears whole (written aside, then renamed), so a waiting test
// never reads half of it.
#include <windows.h>

#include <cstring>
#include <string>

int main()
{
    char target[MAX_PATH] = {};
    if (GetEnvironmentVariableA("QRV_ARGRECORDER_OUT", target, MAX_PATH) == 0) return 2;
    const std::string partial = std::string(target) + ".part";
    HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    const char* line = GetCommandLineA();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    CloseHandle(file);
    if (!ok) return 4;
    return MoveFileExA(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
