// UTF-8 and UTF-16 conversions of the host (Windows only).
#pragma once

#include <windows.h>

#include <string>

namespace tolvane::host {

// An empty string returns early because MultiByteToWideChar treats a zero length as an error.
// Malformed UTF-8 does not fail, since no strict flag is passed.
inline std::wstring Widen(const std::string& text) {
    if (text.empty())
        return {};
    // The first call, with no output buffer, only counts the UTF-16 units. The explicit length
    // keeps a terminator out of that count.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string Narrow(const wchar_t* text, size_t length) {
    if (length == 0)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    // A count of zero means the conversion failed, and the caller then gets an empty string.
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                            nullptr);
    return out;
}

inline std::string Narrow(const std::wstring& text) {
    return Narrow(text.data(), text.size());
}

} // namespace tolvane::host
