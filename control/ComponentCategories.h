// The control's membership of component categories, through the system's categories manager.
#pragma once

#include <windows.h>
#include <comcat.h>

namespace tolvane {

// Registers a category with its description for locale 0x409 (cut to 127 characters).
HRESULT RegisterComponentCategory(REFCATID category, const wchar_t* description);
HRESULT AddClassToCategory(REFCLSID clsid, REFCATID category);
HRESULT RemoveClassFromCategory(REFCLSID clsid, REFCATID category);

// The two published categories of controls that a page may script and initialise.
extern const CATID kCatidSafeForScripting;
extern const CATID kCatidSafeForInitializing;

} // namespace tolvane
