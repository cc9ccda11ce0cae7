// The host process's own use of memory and of GDI and USER objects, for the soak (Windows only).
#pragma once

#include <cstdint>

namespace tolvane::host {

struct ProcessResources {
    uint64_t workingSetKb = 0;
    uint64_t committedKb = 0; // private memory committed
    long gdiObjects = -1;     // -1: unknown
    long userObjects = -1;    // windows of the process
};

ProcessResources MeasureProcess();

} // namespace tolvane::host
