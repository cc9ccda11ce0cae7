// The control's property pages and its safety for scripting and initialisation.
#include "framework/OleControl.h"

#include <cstring>
#include <new>

#include "framework/Module.h"

namespace framework {

HRESULT COleControl::OnProperties(HWND parent) {
    // The property frame is modal and runs a message loop, in which the container may release the
    // control; it has to outlive the dialog.
    KeepAlive alive(this);
    try {
        std::vector<CLSID> pages = GetPropPageIDs();
        if (pages.empty()) {
            return S_OK;
        }
        const std::wstring caption = LoadResourceString(GetUserTypeNameID());
        // The control has several interfaces that derive from IUnknown, so the cast must name one
        // of them to be unambiguous.
        IUnknown* object = static_cast<IOleObject*>(this);
        return OleCreatePropertyFrame(parent, 0, 0, caption.c_str(), 1, &object,
                                      static_cast<ULONG>(pages.size()), pages.data(),
                                      GetUserDefaultLCID(), 0, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---- ISpecifyPropertyPages

STDMETHODIMP COleControl::GetPages(CAUUID* pages) {
    if (!pages) {
        return E_POINTER;
    }
    // Cleared first, so that each later exit, failed or with no pages, leaves the caller a valid
    // empty array.
    pages->cElems = 0;
    pages->pElems = nullptr;
    std::vector<CLSID> ids;
    try {
        ids = GetPropPageIDs();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (ids.empty()) {
        return S_OK;
    }
    // The caller frees this array with CoTaskMemFree, so it must come from the COM allocator. Two
    // pages take 2 * 16 = 32 bytes.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(ids.size() * sizeof(GUID)));
    if (!pages->pElems) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(pages->pElems, ids.data(), ids.size() * sizeof(GUID));
    pages->cElems = static_cast<ULONG>(ids.size());
    return S_OK;
}

// ---- IObjectSafety: safe for scripting (untrusted callers) and for initialisation (untrusted
// data) on every interface the control has, as its component categories say.

STDMETHODIMP COleControl::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
    if (!supported || !enabled) {
        return E_POINTER;
    }
    *supported = 0;
    *enabled = 0;
    // Only tests that the control has the interface; the reference it gets is dropped when probe
    // goes out of scope.
    ComPtr<IUnknown> probe;
    if (FAILED(QueryInterface(iid, probe.Out()))) {
        return E_NOINTERFACE;
    }
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = safetyOptions_;
    return S_OK;
}

STDMETHODIMP COleControl::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
    ComPtr<IUnknown> probe;
    if (FAILED(QueryInterface(iid, probe.Out()))) {
        return E_NOINTERFACE;
    }
    const DWORD supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    if (mask & ~supported) {
        return E_FAIL;
    }
    // Bits outside mask keep their value. With options 1 (caller), mask 2 and enabled 2 (data),
    // the result is (1 & ~2) | (2 & 2) = 3; mask 1 with enabled 0 then leaves 2. The options are
    // one value for the whole control, whichever interface was named.
    safetyOptions_ = (safetyOptions_ & ~mask) | (enabled & mask);
    return S_OK;
}

} // namespace framework
