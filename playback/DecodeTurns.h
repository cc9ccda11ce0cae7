// The decodes of every control in the process take turns for the machine's cores: at most as
// many run at once as there are cores, and the one that has waited longest goes next, so on a
// wall of controls that falls behind no control starves another and the cores are not shared
// out among more decodes than they can run. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

// Decodes that may run at once in the process: the cores it may run on (playback/Cores.h).
size_t DecodeSlots();

// Held for one decode: the constructor waits for a slot, first come first served; the
// destructor hands it on.
class DecodeTurn {
public:
    DecodeTurn();
    ~DecodeTurn();
    DecodeTurn(const DecodeTurn&) = delete;
    DecodeTurn& operator=(const DecodeTurn&) = delete;
};

// Decodes running now and waiting for a slot, for tests and benchmarks.
struct DecodeTurnCounts {
    size_t running = 0;
    size_t waiting = 0;
};
DecodeTurnCounts CurrentDecodeTurns();

} // namespace tolvane
