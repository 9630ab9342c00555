// Tells from outside whether a program holds a named mutex: exits 0 when the
// mutex named on the command line exists, 1 when it does not.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: find_mutex NAME\n");
        return 2;
    }
    const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, argv[1]);
    if (!mutex) {
        std::fprintf(stderr, "no mutex of that name (error %lu)\n", ::GetLastError());
        return 1;
    }
    ::CloseHandle(mutex);
    return 0;
}
