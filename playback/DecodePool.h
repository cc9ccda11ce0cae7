// The process's decode threads, shared by every control: as many as there are cores
// (DecodeSlots), each job run in the order it came. A control has at most one decode in the pool
// at a time, so on a wall of controls they take turns and none starves another, and the threads
// grow with the cores, not with the controls. A thread ends once it has been idle for a while;
// like every thread of the module it keeps the module loaded while it runs. Portable.
#pragma once

#include <cstddef>
#include <functional>

namespace tolvane {

// Runs `job` on a thread of the pool, after the jobs before it. False when no thread runs and
// none could be made: the job was not taken, the caller does the work itself. Throws
// std::bad_alloc when the job cannot be kept.
bool RunOnDecodePool(std::function<void()> job);

// The pool's threads and the jobs waiting for one, for tests and benchmarks.
struct DecodePoolCounts {
    size_t threads = 0;
    size_t idle = 0;
    size_t waiting = 0;
};
DecodePoolCounts CurrentDecodePool();

} // namespace tolvane
