#include "tools/host/ProcessResources.h"

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

namespace tolvane::host {
namespace {

// Wine's per-process GDI handle table, which the PEB points to: one entry per handle, the
// type byte non-zero while the handle is live.
#pragma pack(push, 1)
struct WineGdiEntry {
    uint64_t object;
    uint16_t processId;
    uint16_t count;
    uint16_t unique;
    uint8_t type;
    uint8_t flags;
    uint64_t user;
};
#pragma pack(pop)
const int kWineGdiHandles = 0x10000;
const size_t kPebGdiTable = 0x94; // GdiSharedHandleTable in the 32-bit PEB

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

long CountGdiObjects() {
    long n = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
    if (n > 0 || !UnderWine())
        return n;
    // Wine 8 answers GetGuiResources with 0 (a stub): count the live entries of its table.
    using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    if (!query ||
        query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
        return -1;
    auto* peb = reinterpret_cast<const uint8_t*>(basic.PebBaseAddress);
    const WineGdiEntry* table = *reinterpret_cast<const WineGdiEntry* const*>(peb + kPebGdiTable);
    if (!table)
        return -1;
    long live = 0;
    for (int i = 0; i < kWineGdiHandles; ++i) {
        if (table[i].type != 0)
            ++live;
    }
    return live;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM data) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        ++*reinterpret_cast<long*>(data);
        EnumChildWindows(window, CountWindow, data);
    }
    return TRUE;
}

long CountUserObjects() {
    long n = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    if (n > 0)
        return n;
    // Without the system's count: the windows of the process, top-level and child.
    long windows = 0;
    EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

} // namespace

ProcessResources MeasureProcess() {
    ProcessResources r;
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        r.workingSetKb = counters.WorkingSetSize / 1024;
        r.committedKb =
            counters.PagefileUsage / 1024; // what Wine fills in; PrivateUsage stays 0 there
    }
    r.gdiObjects = CountGdiObjects();
    r.userObjects = CountUserObjects();
    return r;
}

} // namespace tolvane::host
