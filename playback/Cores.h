// The cores this process may run on: those of its affinity, so that a process held to a few
// cores shares out its decodes among those, not among the machine's. At least 1.
#pragma once

#include <cstddef>

namespace tolvane {

size_t UsableCores();

} // namespace tolvane
