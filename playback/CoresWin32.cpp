/*
 * Counts the bits of the process's affinity mask, else asks the standard library.
 */
#include "playback/Cores.h"

#include <windows.h>

#include <thread>

namespace tolvane {

size_t UsableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask is zero when the process's threads span several processor groups.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        size_t count = 0;
        // Each pass clears the lowest set bit: 1011, 1010, 1000, 0 counts three.
        for (; process != 0; process &= process - 1) {
            ++count;
        }
        return count;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? size_t{1} : static_cast<size_t>(cores);
}

} // namespace tolvane
