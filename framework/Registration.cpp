#include "framework/Registration.h"

#include <oleauto.h>

#include <cwchar>
#include <string>
#include <vector>

#include "framework/DispatchMember.h"
#include "framework/Module.h"
#include "framework/Owners.h"

namespace framework {

namespace {

std::wstring ModulePath(HINSTANCE instance) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(instance, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) {
            return std::wstring();
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Sets the default (or named) string value of HKCR\key, creating the key.
bool SetKeyValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    RegKey hkey;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        hkey.Out(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return RegSetValueExW(hkey.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

// The machine's other registry view: the 32-bit one from a 64-bit module, the 64-bit one from a
// 32-bit module under WOW64 (on 32-bit Windows the flag is ignored and this is our own view).
#ifdef _WIN64
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
constexpr SYSKIND kOtherSysKind = SYS_WIN32;
#else
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
constexpr SYSKIND kOtherSysKind = SYS_WIN64;
#endif

// HKCR\key in the registry view `view` (0: the module's own).
bool KeyExists(const std::wstring& key, REGSAM view = 0) {
    RegKey hkey;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, hkey.Out()) ==
           ERROR_SUCCESS;
}

// A type library's platform subkey.
const wchar_t* PlatformName(SYSKIND kind) {
    return kind == SYS_WIN64 ? L"win64" : L"win32";
}

bool DeleteTree(const std::wstring& key) {
    // With a subkey name, the key goes too, not only what is beneath it.
    LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::wstring GuidText(REFGUID guid) {
    wchar_t text[40];
    OleGuidText(guid, text);
    return text;
}

bool HasSubkeys(const std::wstring& key) {
    RegKey hkey;
    DWORD subkeys = 0;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, hkey.Out()) ==
               ERROR_SUCCESS &&
           RegQueryInfoKeyW(hkey.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys > 0;
}

// The default value of parent\key; empty when there is none.
std::wstring DefaultValue(HKEY parent, const std::wstring& key) {
    wchar_t text[64];
    DWORD bytes = sizeof text;
    if (RegGetValueW(parent, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    return text;
}

// Removes every Interface\{iid} of the registry view `view` whose TypeLib names the library: the
// keys that registering the library wrote for its interfaces.
bool RemoveInterfacesOf(const std::wstring& libId, REGSAM view) {
    RegKey interfaces;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Interface", 0, KEY_READ | KEY_SET_VALUE | DELETE | view,
                      interfaces.Out()) != ERROR_SUCCESS) {
        return true;
    }
    std::vector<std::wstring> ours;
    wchar_t name[64];
    for (DWORD i = 0;; ++i) {
        DWORD length = 64;
        const LONG rc =
            RegEnumKeyExW(interfaces.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (rc != ERROR_SUCCESS) {
            continue; // a name too long for an interface identifier
        }
        if (_wcsicmp(DefaultValue(interfaces.get(), std::wstring(name) + L"\\TypeLib").c_str(),
                     libId.c_str()) == 0) {
            ours.push_back(name);
        }
    }
    bool ok = true;
    for (const std::wstring& key : ours) {
        const LONG rc = RegDeleteTreeW(interfaces.get(), key.c_str());
        ok = (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) && ok;
    }
    return ok;
}

} // namespace

void OleGuidText(REFGUID guid, wchar_t (&text)[40]) {
    if (StringFromGUID2(guid, text, 40) == 0) {
        text[0] = L'\0';
    }
}

bool OleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, const wchar_t* progId,
                             UINT typeNameId, UINT bitmapId, int regFlags, DWORD miscStatus,
                             REFGUID typeLibId, WORD majorVersion, WORD minorVersion) {
    const std::wstring path = ModulePath(instance);
    const std::wstring typeName = LoadResourceString(typeNameId, instance);
    if (path.empty() || typeName.empty()) {
        return false;
    }
    const std::wstring classKey = L"CLSID\\" + GuidText(clsid);
    wchar_t number[32];
    bool ok = true;
    if (progId) {
        ok = ok && SetKeyValue(progId, nullptr, typeName);
        ok = ok && SetKeyValue(std::wstring(progId) + L"\\CLSID", nullptr, GuidText(clsid));
    }
    ok = ok && SetKeyValue(classKey, nullptr, typeName);
    if (progId) {
        ok = ok && SetKeyValue(classKey + L"\\ProgID", nullptr, progId);
    }
    ok = ok && SetKeyValue(classKey + L"\\InprocServer32", nullptr, path);
    if (regFlags & kRegApartmentThreading) {
        ok = ok && SetKeyValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    }
    if (regFlags & kRegInsertable) {
        ok = ok && SetKeyValue(classKey + L"\\Insertable", nullptr, L"");
    }
    std::swprintf(number, 32, L"%u", bitmapId);
    ok = ok && SetKeyValue(classKey + L"\\ToolboxBitmap32", nullptr, path + L", " + number);
    ok = ok && SetKeyValue(classKey + L"\\MiscStatus", nullptr, L"0");
    std::swprintf(number, 32, L"%lu", static_cast<unsigned long>(miscStatus));
    ok = ok && SetKeyValue(classKey + L"\\MiscStatus\\1", nullptr, number);
    ok = ok && SetKeyValue(classKey + L"\\Control", nullptr, L"");
    ok = ok && SetKeyValue(classKey + L"\\TypeLib", nullptr, GuidText(typeLibId));
    std::swprintf(number, 32, L"%d.%d", majorVersion, minorVersion);
    ok = ok && SetKeyValue(classKey + L"\\Version", nullptr, number);
    return ok;
}

bool OleRegisterPropertyPageClass(HINSTANCE instance, REFCLSID clsid, UINT typeNameId,
                                  int regFlags) {
    const std::wstring path = ModulePath(instance);
    const std::wstring typeName = LoadResourceString(typeNameId, instance);
    if (path.empty() || typeName.empty()) {
        return false;
    }
    const std::wstring classKey = L"CLSID\\" + GuidText(clsid);
    bool ok = SetKeyValue(classKey, nullptr, typeName);
    ok = ok && SetKeyValue(classKey + L"\\InprocServer32", nullptr, path);
    if (regFlags & kRegApartmentThreading) {
        ok = ok && SetKeyValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    }
    return ok;
}

bool OleUnregisterClass(REFCLSID clsid, const wchar_t* progId) {
    bool ok = DeleteTree(L"CLSID\\" + GuidText(clsid));
    // A ProgID is one key for both views; while the other view's module of the class stays
    // registered, its ProgID stays too.
    if (progId && !KeyExists(L"CLSID\\" + GuidText(clsid), kOtherView)) {
        ok = DeleteTree(progId) && ok;
    }
    return ok;
}

bool OleRegisterTypeLib(HINSTANCE instance, REFGUID typeLibId, const wchar_t* fileName,
                        const wchar_t* helpDir) {
    const std::wstring path = fileName ? std::wstring(fileName) : ModulePath(instance);
    if (path.empty()) {
        return false;
    }
    ComPtr<ITypeLib> lib;
    if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib))) {
        return false;
    }
    TLIBATTR* attr = nullptr;
    if (FAILED(lib->GetLibAttr(&attr))) {
        return false;
    }
    const bool same = IsEqualGUID(attr->guid, typeLibId) != FALSE;
    lib->ReleaseTLibAttr(attr);
    if (!same) {
        return false;
    }
    return SUCCEEDED(RegisterTypeLib(lib.get(), const_cast<LPOLESTR>(path.c_str()),
                                     const_cast<LPOLESTR>(helpDir)));
}

bool OleUnregisterTypeLib(REFGUID typeLibId, WORD majorVersion, WORD minorVersion, LCID lcid) {
    const std::wstring libId = GuidText(typeLibId);
    const std::wstring libKey = L"TypeLib\\" + libId;
    wchar_t version[16];
    std::swprintf(version, 16, L"%x.%x", majorVersion, minorVersion);
    const std::wstring versionKey = libKey + L"\\" + version;
    // The library's key is one for both platforms, and the system's unregistration removes its
    // interfaces from both views. While the other platform's module stays registered, only this
    // platform's path goes.
    wchar_t locale[16];
    std::swprintf(locale, 16, L"\\%lx\\", static_cast<unsigned long>(lcid));
    const std::wstring localeKey = versionKey + locale;
    if (KeyExists(localeKey + PlatformName(kOtherSysKind))) {
        return DeleteTree(localeKey + PlatformName(kTypeLibSysKind));
    }
    if (KeyExists(versionKey) && SUCCEEDED(UnRegisterTypeLib(typeLibId, majorVersion, minorVersion,
                                                             lcid, kTypeLibSysKind))) {
        return true;
    }
    // The system reads the library back from its registered path to find its interfaces, and
    // fails once that file was moved or deleted. The entries are removed here by the library's
    // identity and version alone, the interfaces from both views as the system does; what is not
    // there any more counts as removed.
    bool ok = RemoveInterfacesOf(libId, 0);
    ok = RemoveInterfacesOf(libId, kOtherView) && ok;
    ok = DeleteTree(versionKey) && ok;
    if (KeyExists(libKey) && !HasSubkeys(libKey)) {
        ok = DeleteTree(libKey) && ok;
    }
    return ok;
}

} // namespace framework
