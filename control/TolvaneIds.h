// The control module's five identifiers. Fixed once: pages and registries refer to them.
#pragma once

#include <windows.h>

namespace tolvane {

extern const GUID LIBID_TolvaneLib;    // the type library
extern const CLSID CLSID_Tolvane;      // the control class (coclass Tolvane)
extern const IID DIID__DTolvane;       // the dispatch interface
extern const IID DIID__DTolvaneEvents; // the event interface (no members)
extern const CLSID CLSID_TolvanePropPage;

constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 0;

extern const wchar_t kControlProgId[];  // "TOLVANE.TolvaneCtrl.1"
extern const wchar_t kPropPageProgId[]; // "TOLVANE.TolvanePropPage.1"

} // namespace tolvane
