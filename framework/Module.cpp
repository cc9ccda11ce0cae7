#include "framework/Module.h"

// The linker's symbol for the start of the image that holds this code.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace framework {
namespace {

HINSTANCE resourceModule = reinterpret_cast<HINSTANCE>(&__ImageBase);

} // namespace

HINSTANCE GetResourceModule() {
    return resourceModule;
}

void SetResourceModule(HINSTANCE module) {
    resourceModule = module;
}

std::wstring LoadResourceString(UINT id, HINSTANCE module) {
    // With no buffer, LoadStringW hands out the resource's own read-only text and its length.
    const wchar_t* text = nullptr;
    const int n = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 ? std::wstring(text, n) : std::wstring();
}

} // namespace framework
