// Persistence: the control's properties to and from a page's property bag or a stream, through
// the derived control's DoPropExchange.
#include "framework/OleControl.h"

#include <new>

#include "framework/ValueMembers.h"

namespace framework {

STDMETHODIMP COleControl::GetClassID(CLSID* clsid) {
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = *typeLib_.classId;
    return S_OK;
}

HRESULT COleControl::Exchange(CPropExchange& px) {
    try {
        DoPropExchange(&px);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL; // no exception leaves a COM call
    }
    // DoPropExchange returns nothing, so failures of single properties reach the container only
    // through the status that px has gathered.
    return px.Status();
}

bool COleControl::ExchangeVersion(CPropExchange* px, DWORD version, bool convert) {
    // The exchange works on a local copy, so the caller learns the outcome from the returned bool
    // and does not get the stored version number.
    DWORD v = version;
    return px->ExchangeVersion(v, version, convert);
}

void COleControl::ExchangeValues(CPropExchange* px) {
    framework::ExchangeValues(px, *typeLib_.dispatch, values_);
}

void COleControl::DoPropExchange(CPropExchange* px) {
    int32_t cx = extent_.cx;
    int32_t cy = extent_.cy;
    int32_t stockProps = 0; // this base has no stock properties
    const bool gotX = PX_Long(px, L"_ExtentX", cx);
    const bool gotY = PX_Long(px, L"_ExtentY", cy);
    PX_Long(px, L"_StockProps", stockProps);
    // When saving, the locals just carry the current extent out. When loading, both sides must
    // have been read and be positive before either is taken: a bag with _ExtentX 2540 and _ExtentY
    // 0 leaves the old size as it was, never half of a new one.
    if (px->IsLoading() && gotX && gotY && cx > 0 && cy > 0) {
        extent_.cx = cx;
        extent_.cy = cy;
    }
}

void COleControl::OnResetState() {}

// Both Load methods call this whatever Exchange returned, since a load that failed midway may
// already have changed some values that the window has to show.
void COleControl::AfterLoad() {
    modified_ = false;
    if (HWND hwnd = GetSafeHwnd()) {
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

STDMETHODIMP COleControl::InitNew() {
    OnResetState();
    modified_ = false;
    return S_OK;
}

STDMETHODIMP COleControl::Load(IPropertyBag* bag, IErrorLog* log) {
    if (!bag) {
        return E_POINTER;
    }
    CPropBagExchange px(bag, log, true);
    const HRESULT hr = Exchange(px);
    AfterLoad();
    return hr;
}

STDMETHODIMP COleControl::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    if (!bag) {
        return E_POINTER;
    }
    CPropBagExchange px(bag, nullptr, false);
    HRESULT hr = Exchange(px);
    // The control stays dirty when the save failed, or when the container wrote a copy and passed
    // clearDirty as FALSE.
    if (SUCCEEDED(hr) && clearDirty) {
        modified_ = false;
    }
    return hr;
}

STDMETHODIMP COleControl::IsDirty() {
    return modified_ ? S_OK : S_FALSE;
}

STDMETHODIMP COleControl::Load(LPSTREAM stream) {
    if (!stream) {
        return E_POINTER;
    }
    CStreamExchange px(stream, true);
    const HRESULT hr = Exchange(px);
    AfterLoad();
    return hr;
}

STDMETHODIMP COleControl::Save(LPSTREAM stream, BOOL clearDirty) {
    if (!stream) {
        return E_POINTER;
    }
    CStreamExchange px(stream, false);
    HRESULT hr = Exchange(px);
    if (SUCCEEDED(hr) && clearDirty) {
        modified_ = false;
    }
    return hr;
}

STDMETHODIMP COleControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) {
        return E_POINTER;
    }
    // With no stream to write to, this pass serves only to count bytes. It runs the same
    // DoPropExchange as Save, so properties added there are counted without a change here.
    CStreamExchange px(nullptr, false);
    HRESULT hr = Exchange(px);
    size->QuadPart = px.ByteCount();
    return hr;
}

} // namespace framework
