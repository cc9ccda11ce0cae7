/*
 * Counts the CPUs in the calling thread's affinity mask, else asks the standard library.
 */
#include "playback/Cores.h"

#include <sched.h>

#include <thread>

namespace tolvane {

size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails if the kernel's mask outgrows cpu_set_t.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<size_t>(CPU_COUNT(&set));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? size_t{1} : static_cast<size_t>(cores);
}

} // namespace tolvane
