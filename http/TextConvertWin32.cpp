#include "http/TextConvert.h"

#include <windows.h>

#include <new>

namespace tolvane {

namespace {

// The thread's ANSI code page without best-fit mapping: a character the code page cannot hold
// exactly (a fullwidth quote, which best fit would send as '"') makes the system use the
// default character, and that refuses the text. The UTF-8 code page takes neither the flag nor
// the default character; there an unpaired surrogate is refused instead.
int Convert(const wchar_t* wide, int count, char* out, int size) {
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, wide, count, out, size,
                                nullptr, &usedDefault);
    if (n <= 0 && GetLastError() == ERROR_INVALID_PARAMETER) {
        n = WideCharToMultiByte(CP_THREAD_ACP, WC_ERR_INVALID_CHARS, wide, count, out, size,
                                nullptr, nullptr);
        usedDefault = FALSE;
    }
    if (n <= 0 || usedDefault) {
        throw TextConversionError();
    }
    return n;
}

} // namespace

std::string ToWireText(const std::u16string& text) {
    if (text.empty()) {
        return std::string();
    }
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
    int count = static_cast<int>(text.size());
    int size = Convert(wide, count, nullptr, 0);
    std::string out(static_cast<size_t>(size), '\0');
    if (Convert(wide, count, &out[0], size) != size) {
        throw TextConversionError();
    }
    return out;
}

} // namespace tolvane
