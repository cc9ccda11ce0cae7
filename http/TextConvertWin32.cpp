#include "http/TextConvert.h"

#include <windows.h>

#include <new>

namespace tolvane {

std::string ToWireText(const std::u16string& text) {
    if (text.empty()) {
        return std::string();
    }
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
    int count = static_cast<int>(text.size());
    int size = WideCharToMultiByte(CP_THREAD_ACP, 0, wide, count, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        throw TextConversionError();
    }
    std::string out(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_THREAD_ACP, 0, wide, count, &out[0], size, nullptr, nullptr) !=
        size) {
        throw TextConversionError();
    }
    return out;
}

} // namespace tolvane
