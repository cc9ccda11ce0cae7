// Small text helpers shared by the request and credential parsers.
#pragma once

#include <string_view>

namespace tolvane::recording {

// The text without the spaces and tabs around it.
inline std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace tolvane::recording
