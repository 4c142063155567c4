// Holds a named mutex as another run of the setup program holds it: takes
// it, writes READY_FILE, and lets it go once RELEASE_FILE exists (or after
// a minute).
//   hold_mutex.exe NAME READY_FILE RELEASE_FILE
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hold_mutex NAME READY_FILE RELEASE_FILE\n");
        return 2;
    }
    HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[1]);
    if (mutex == nullptr || WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "cannot take %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    if (FILE* ready = std::fopen(argv[2], "w")) {
        std::fclose(ready);
    }
    for (int i = 0; i < 600 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(100);
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}
