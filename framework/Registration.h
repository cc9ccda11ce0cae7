// Self-registration helpers of a control server: the registry entries of a control class and of
// a property page class under HKEY_CLASSES_ROOT, and the type library's registration.
#pragma once

#include <windows.h>

namespace framework {

enum OleRegFlags : int {
    kRegInsertable = 0x1,
    kRegApartmentThreading = 0x2,
};

// ProgID (with its CLSID), and under CLSID\{clsid}: the type name (string resource typeNameId),
// ProgID, InprocServer32 (with "ThreadingModel" "Apartment" when asked), ToolboxBitmap32,
// MiscStatus and MiscStatus\1, Control, TypeLib and Version.
bool OleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, const wchar_t* progId,
                             UINT typeNameId, UINT bitmapId, int regFlags, DWORD miscStatus,
                             REFGUID typeLibId, WORD majorVersion, WORD minorVersion);

// CLSID\{clsid} with the type name and InprocServer32.
bool OleRegisterPropertyPageClass(HINSTANCE instance, REFCLSID clsid, UINT typeNameId,
                                  int regFlags);

// Removes CLSID\{clsid} and, when given, the ProgID key, each with everything beneath it.
// Keys that are not there count as removed.
bool OleUnregisterClass(REFCLSID clsid, const wchar_t* progId);

// Registers the type library held in the module's own resources (or in `fileName`).
bool OleRegisterTypeLib(HINSTANCE instance, REFGUID typeLibId, const wchar_t* fileName = nullptr,
                        const wchar_t* helpDir = nullptr);
// Removes the type library's registration by its identity and version, with the entries of its
// interfaces, even when the registered file is gone; nothing left to remove counts as removed.
bool OleUnregisterTypeLib(REFGUID typeLibId, WORD majorVersion, WORD minorVersion, LCID lcid);

// "{XXXXXXXX-...}" of a GUID.
void OleGuidText(REFGUID guid, wchar_t (&text)[40]);

} // namespace framework
