// qrvhold: holds a file open for reading with read sharing only, as a
// running program holds its own files (others may read it, nobody may move
// or delete it), until it is ended.
//   qrvhold FILE READY-FILE
// READY-FILE is created once FILE is held.
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 3;
    CloseHandle(ready);
    Sleep(INFINITE);
    CloseHandle(file);
    return 0;
}
