// The seam that turns the context's UTF-16 texts into the 8-bit text that goes on the wire: the
// ANSI code page of the calling thread's locale in the Windows build, UTF-8 natively.
#pragma once

#include <string>

namespace tolvane {

// Throws std::bad_alloc when the conversion cannot allocate.
std::string ToWireText(const std::u16string& text);

} // namespace tolvane
