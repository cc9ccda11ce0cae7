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

} // namespace framework
