#include "framework/ObjectFactory.h"

#include <new>

#include "framework/OleControlModule.h"

namespace framework {

namespace {

// Head of the module's factory list; a function-local so that factories constructed during
// static initialisation in any order find it ready.
COleObjectFactory*& FactoryList() {
    static COleObjectFactory* head = nullptr;
    return head;
}

} // namespace

const InterfaceEntry COleObjectFactory::kInterfaces[] = {
    {&IID_IUnknown, As<IClassFactory>},
    {&IID_IClassFactory, As<IClassFactory>},
    {nullptr, nullptr},
};

COleObjectFactory::COleObjectFactory(REFCLSID clsid, const wchar_t* progId, bool multiInstance)
    : ComObject(kInterfaces, kModuleLifetime), clsid_(clsid), progId_(progId),
      multiInstance_(multiInstance) {
    next_ = FactoryList();
    FactoryList() = this;
}

COleObjectFactory::~COleObjectFactory() {
    for (COleObjectFactory** p = &FactoryList(); *p; p = &(*p)->next_) {
        if (*p == this) {
            *p = next_;
            break;
        }
    }
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL registering) {
    // Registering stops at the first failure; unregistering goes through every factory, so that
    // one failure leaves no other class behind.
    BOOL all = TRUE;
    for (COleObjectFactory* f = FactoryList(); f; f = f->next_) {
        if (!f->UpdateRegistry(registering)) {
            if (registering) {
                return FALSE;
            }
            all = FALSE;
        }
    }
    return all;
}

HRESULT COleObjectFactory::GetClassObject(REFCLSID clsid, REFIID iid, void** result) {
    if (!result) {
        return E_POINTER;
    }
    *result = nullptr;
    for (COleObjectFactory* f = FactoryList(); f; f = f->next_) {
        if (IsEqualCLSID(f->clsid_, clsid)) {
            return f->QueryInterface(iid, result);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDMETHODIMP COleObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** result) {
    if (!result) {
        return E_POINTER;
    }
    *result = nullptr;
    if (outer) {
        return CLASS_E_NOAGGREGATION;
    }
    IUnknown* object = nullptr;
    try {
        object = CreateObject();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL; // no exception leaves a COM call
    }
    if (!object) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = object->QueryInterface(iid, result);
    object->Release();
    return hr;
}

STDMETHODIMP COleObjectFactory::LockServer(BOOL lock) {
    OleModuleLock(lock != FALSE);
    return S_OK;
}

} // namespace framework
