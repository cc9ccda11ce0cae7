// Windows test programs: the bytes held in the process's heaps, where COM objects, windows'
// records and global memory blocks (and so the frames) live. A leak shows as growth between two
// readings around repeated work.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>

namespace tolvane::test {

inline size_t HeapBytesInUse() {
    HANDLE heaps[64];
    const DWORD count = std::min<DWORD>(::GetProcessHeaps(64, heaps), 64);
    size_t total = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!::HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry = {};
        while (::HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                total += entry.cbData;
            }
        }
        ::HeapUnlock(heaps[i]);
    }
    return total;
}

} // namespace tolvane::test
