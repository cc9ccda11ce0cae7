/*
 * Widens a line of ASCII text byte by byte, frames it and hands it to the debugger.
 */
#include "net/DebugNote.h"

#include <windows.h>

#include <string>

namespace tolvane {

void DebugNote(const char* text) {
    std::wstring wide(L"Tolvane: ");
    for (const char* p = text; *p; ++p) {
        wide.push_back(static_cast<unsigned char>(*p));
    }
    wide += L"\n";
    OutputDebugStringW(wide.c_str());
}

} // namespace tolvane
