// Small conversions that make UTF-16 results readable in test failure messages.
#pragma once

#include <string>

namespace tolvane::test {

// ASCII view of a UTF-16 text; other characters show as '?'.
inline std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

} // namespace tolvane::test
