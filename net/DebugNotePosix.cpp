#include "net/DebugNote.h"

namespace tolvane {

// The native build runs tests and tools only: there is no debugger channel to write to, and the
// standard streams are not the control's.
void DebugNote(const char*) {}

} // namespace tolvane
