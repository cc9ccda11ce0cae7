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

// The text exactly, or not at all: a character the 8-bit form cannot hold exactly (no best-fit
// look-alike, no default character, no unpaired surrogate) throws TextConversionError, as does
// a text the system refuses. Throws std::bad_alloc when the conversion cannot allocate.
std::string ToWireText(const std::u16string& text);

} // namespace tolvane
