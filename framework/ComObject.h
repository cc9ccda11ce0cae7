// The one COM object base: reference counting, the module's usage count and QueryInterface
// answered from a table of the object's interfaces.
//
//     class CThing : public framework::ComObject<IFoo, IBar> {
//         ...
//         static const InterfaceEntry kInterfaces[];
//     };
//     const framework::InterfaceEntry CThing::kInterfaces[] = {
//         {&IID_IUnknown, As<IFoo>}, {&IID_IFoo, As<IFoo>}, {&IID_IBar, As<IBar>}, {}};
//     CThing::CThing() : ComObject(kInterfaces) {}
//
// An object starts with one reference, held by whoever made it, and deletes itself when the last
// one goes. While it lives it counts as a use of the module (DllCanUnloadNow), because its code
// is the module's. An object that lives as long as the module (a class factory) is made with
// kModuleLifetime: its references then only count the module's use.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "framework/OleControlModule.h"

namespace framework {

struct InterfaceEntry {
    const IID* iid; // null ends a table
    void* (*cast)(void* object);
};

enum ModuleLifetimeTag { kModuleLifetime };

template <class... Interfaces> class ComObject : public Interfaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
        if (!result) {
            return E_POINTER;
        }
        *result = nullptr;
        for (const InterfaceEntry* e = table_; e->iid; ++e) {
            if (IsEqualIID(iid, *e->iid)) {
                *result = e->cast(this);
                AddRef();
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        if (moduleLifetime_) {
            OleModuleAddObject();
            return 2;
        }
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    STDMETHODIMP_(ULONG) Release() override {
        if (moduleLifetime_) {
            OleModuleReleaseObject();
            return 1;
        }
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            delete this;
        }
        return static_cast<ULONG>(n);
    }

protected:
    explicit ComObject(const InterfaceEntry* table) : table_(table) { OleModuleAddObject(); }
    ComObject(const InterfaceEntry* table, ModuleLifetimeTag)
        : table_(table), moduleLifetime_(true) {}
    virtual ~ComObject() {
        if (!moduleLifetime_) {
            OleModuleReleaseObject();
        }
    }

    // The table entry's cast to one of the object's interfaces.
    template <class I> static void* As(void* object) {
        return static_cast<I*>(static_cast<ComObject*>(object));
    }

    // Holds a reference on the object for one scope: a call out to a container may drop the
    // container's last reference, and the object must outlive the call. Declare it first, and
    // touch nothing of the object after the scope has ended.
    class KeepAlive {
    public:
        explicit KeepAlive(ComObject* object) : object_(object) { object_->AddRef(); }
        ~KeepAlive() { object_->Release(); }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

    private:
        ComObject* object_;
    };

private:
    const InterfaceEntry* table_;
    LONG refs_ = 1;
    bool moduleLifetime_ = false;
};

} // namespace framework
