// The threads the test process runs now: the system's own count, so that threads a test does
// not know of are counted too.
#pragma once

#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

namespace tolvane::test {

inline size_t ProcessThreads() {
    size_t count = 0;
#ifdef _WIN32
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        return 0;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snap);
#else
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(tasks)) {
            count += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(tasks);
    }
#endif
    return count;
}

} // namespace tolvane::test
