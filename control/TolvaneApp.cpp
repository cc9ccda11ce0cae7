// The module: its application object, DllMain and the four exports.
#include "control/TolvaneApp.h"

#include <olectl.h>

#include "control/ComponentCategories.h"
#include "control/TolvaneIds.h"
#include "framework/Module.h"
#include "framework/ObjectFactory.h"
#include "framework/Registration.h"

CTolvaneApp theApp;

BOOL CTolvaneApp::InitInstance() {
    return COleControlModule::InitInstance();
}

int CTolvaneApp::ExitInstance() {
    return COleControlModule::ExitInstance();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    return framework::OleModuleDllMain(instance, reason);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** result) {
    return framework::COleObjectFactory::GetClassObject(clsid, iid, result);
}

STDAPI DllCanUnloadNow() {
    return framework::OleModuleCanUnloadNow();
}

namespace {

// The categories manager is a COM object: the caller's thread may not have COM yet (a setup
// program calling the export directly), so the registration steps run inside their own.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

} // namespace

STDAPI DllRegisterServer() {
    ComScope com;
    if (!framework::OleRegisterTypeLib(framework::GetResourceModule(), tolvane::LIBID_TolvaneLib)) {
        return SELFREG_E_TYPELIB;
    }
    if (!framework::COleObjectFactory::UpdateRegistryAll(TRUE)) {
        return SELFREG_E_CLASS;
    }
    HRESULT hr = tolvane::RegisterComponentCategory(
        tolvane::kCatidSafeForInitializing, L"Controls safely initializable from persistent data!");
    if (FAILED(hr)) {
        return hr;
    }
    hr = tolvane::AddClassToCategory(tolvane::CLSID_Tolvane, tolvane::kCatidSafeForInitializing);
    if (FAILED(hr)) {
        return hr;
    }
    hr = tolvane::RegisterComponentCategory(tolvane::kCatidSafeForScripting,
                                            L"Controls safely scriptable!");
    if (FAILED(hr)) {
        return hr;
    }
    hr = tolvane::AddClassToCategory(tolvane::CLSID_Tolvane, tolvane::kCatidSafeForScripting);
    if (FAILED(hr)) {
        return hr;
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    ComScope com;
    // Every step runs whatever the one before it did, so that all that can go goes; the first
    // failure is the one reported.
    HRESULT first = S_OK;
    auto note = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first)) {
            first = hr;
        }
    };
    note(framework::OleUnregisterTypeLib(tolvane::LIBID_TolvaneLib, tolvane::kTypeLibMajor,
                                         tolvane::kTypeLibMinor, 0)
             ? S_OK
             : SELFREG_E_TYPELIB);
    note(framework::COleObjectFactory::UpdateRegistryAll(FALSE) ? S_OK : SELFREG_E_CLASS);
    note(tolvane::RemoveClassFromCategory(tolvane::CLSID_Tolvane,
                                          tolvane::kCatidSafeForInitializing));
    note(tolvane::RemoveClassFromCategory(tolvane::CLSID_Tolvane, tolvane::kCatidSafeForScripting));
    return first;
}
