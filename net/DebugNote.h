// The control's diagnostics: never on the host's standard output or error, which belong to the
// host (a console program's own output, a browser's logs). On Windows they go to the debugger
// (OutputDebugStringW), where a developer looks; natively nowhere. Portable.
#pragma once

namespace tolvane {

// One line of text (ASCII), without its line end.
void DebugNote(const char* text);

} // namespace tolvane
