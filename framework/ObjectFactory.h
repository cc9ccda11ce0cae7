// Class factories of an in-process server. Each factory is a module-wide object; all of them
// form one list, which DllGetClassObject and self-registration walk.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "framework/ComObject.h"

namespace framework {

class COleObjectFactory : public ComObject<IClassFactory> {
public:
    COleObjectFactory(REFCLSID clsid, const wchar_t* progId, bool multiInstance);
    ~COleObjectFactory() override;
    COleObjectFactory(const COleObjectFactory&) = delete;
    COleObjectFactory& operator=(const COleObjectFactory&) = delete;

    REFCLSID ClassId() const { return clsid_; }
    const wchar_t* ProgId() const { return progId_; }
    bool IsMultiInstance() const { return multiInstance_; }

    // Writes (true) or removes (false) the class's registry entries.
    virtual BOOL UpdateRegistry(BOOL registering) = 0;

    // Every factory's UpdateRegistry; false as soon as one fails.
    static BOOL UpdateRegistryAll(BOOL registering);
    // DllGetClassObject's work: the factory of `clsid`, asked for `iid`.
    static HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** result);

    // IClassFactory (the factory lives as long as the module: its references count the module's
    // use)
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** result) override;
    STDMETHODIMP LockServer(BOOL lock) override;

protected:
    // A new object with one reference held by the caller. May throw std::bad_alloc.
    virtual IUnknown* CreateObject() = 0;

private:
    static const InterfaceEntry kInterfaces[];

    CLSID clsid_;
    const wchar_t* progId_;
    bool multiInstance_;
    COleObjectFactory* next_ = nullptr;
};

} // namespace framework
