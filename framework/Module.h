// The module that resources are loaded from.
// The OCX's DllMain sets it to the DLL's instance; a program that never sets it loads from the
// module this code is linked into (its own executable, or the DLL that links the framework).
#pragma once

#include <windows.h>

#include <string>

namespace framework {

HINSTANCE GetResourceModule();
void SetResourceModule(HINSTANCE module);

// The string resource id of module (by default the resource module); empty when it is missing.
std::wstring LoadResourceString(UINT id, HINSTANCE module = GetResourceModule());

} // namespace framework
