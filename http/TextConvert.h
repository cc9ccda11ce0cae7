// The seam that turns the context's UTF-16 texts into the 8-bit text that goes on the wire: the
// ANSI code page of the calling thread's locale in the Windows build, UTF-8 natively.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvane {

// A text the system cannot convert.
class TextConversionError : public std::runtime_error {
public:
    TextConversionError() : std::runtime_error("text conversion failed") {}
};

// Throws std::bad_alloc when the conversion cannot allocate, TextConversionError when the system
// refuses the text.
std::string ToWireText(const std::u16string& text);

} // namespace tolvane
