// Scripting: IDispatch from the member table, the class information from the type library and
// the connection point of the event interface.
#include "framework/OleControl.h"

#include <new>

#include "framework/Module.h"
#include "framework/ValueMembers.h"

namespace framework {

// Hands out the cached library without adding a reference: typeLibCache_ goes on owning it, so
// callers use the pointer and must not release it. The first call that succeeds fills the cache;
// after a failure the cache is empty and the next call tries again.
HRESULT COleControl::LoadTypeLib(ITypeLib** lib) {
    if (!typeLibCache_) {
        // Registered first (as containers find it); the module's own copy otherwise.
        if (FAILED(LoadRegTypeLib(*typeLib_.libraryId, typeLib_.majorVersion, typeLib_.minorVersion,
                                  typeLib_.lcid, &typeLibCache_))) {
            typeLibCache_.Reset();
            wchar_t path[MAX_PATH];
            DWORD n = GetModuleFileNameW(GetResourceModule(), path, MAX_PATH);
            // GetModuleFileNameW returns the buffer size when the path did not fit. With MAX_PATH
            // at 260, a result of 259 is a whole path and 260 is a truncated one, which would name
            // the wrong file.
            if (n == 0 || n >= MAX_PATH) {
                return TYPE_E_CANTLOADLIBRARY;
            }
            // REGKIND_NONE loads the library without registering it, so this fallback leaves the
            // registry as it was.
            HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &typeLibCache_);
            if (FAILED(hr)) {
                typeLibCache_.Reset();
                return hr;
            }
        }
    }
    *lib = typeLibCache_.get();
    return S_OK;
}

STDMETHODIMP COleControl::GetTypeInfoCount(UINT* count) {
    if (!count) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

STDMETHODIMP COleControl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) {
        return E_POINTER;
    }
    *info = nullptr;
    // GetTypeInfoCount reports 1, so 0 is the one valid index.
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLib(&lib);
    return FAILED(hr) ? hr : lib->GetTypeInfoOfGuid(*typeLib_.dispatch->iid, info);
}

STDMETHODIMP COleControl::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                        DISPID* ids) {
    if (!IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    return TableGetIDsOfNames(*typeLib_.dispatch, names, count, ids);
}

STDMETHODIMP COleControl::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO*, UINT* argError) {
    if (!IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    // A call may release the last outside reference (a script dropping the control).
    KeepAlive alive(this);
    HRESULT hr;
    // pageCalls_ counts nested calls. A member that leads back into Invoke raises it to 2 and the
    // inner return lowers it to 1, so OnPageCallsDone runs once, when the outermost call ends. An
    // exception from TableInvoke is caught before the decrement, which keeps the count balanced.
    ++pageCalls_;
    try {
        hr = TableInvoke(*typeLib_.dispatch, *this, id, flags, params, result, argError);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_FAIL; // no exception leaves a COM call
    }
    if (--pageCalls_ == 0) {
        OnPageCallsDone();
    }
    return hr;
}

HRESULT COleControl::GetProperty(const ValueMember& member, VARIANT& result) {
    // The hook runs before the read, so whatever it updates in values_ is already in the result.
    OnValueRead(member);
    return GetValue(member, values_, result);
}

HRESULT COleControl::SetProperty(const ValueMember& member, const VARIANT& value) {
    if (PutValue(member, values_, value)) {
        OnValueChanged(member);
    }
    SetModifiedFlag(true);
    return S_OK;
}

void COleControl::FireEvent(DISPID id, const VARIANT* args, UINT count) {
    if (freezeCount_ > 0) {
        return;
    }
    // A sink may drop the container's last reference to the control.
    KeepAlive alive(this);
    eventPoint_.Fire(id, args, count);
}

// ---- IProvideClassInfo2

STDMETHODIMP COleControl::GetClassInfo(ITypeInfo** info) {
    if (!info) {
        return E_POINTER;
    }
    *info = nullptr;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLib(&lib);
    return FAILED(hr) ? hr : lib->GetTypeInfoOfGuid(*typeLib_.classId, info);
}

STDMETHODIMP COleControl::GetGUID(DWORD kind, GUID* guid) {
    if (!guid) {
        return E_POINTER;
    }
    // The one kind answered is the event interface, the same GUID that FindConnectionPoint
    // accepts, so a container can pass the result on to it.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = *typeLib_.events->iid;
    return S_OK;
}

// ---- IConnectionPointContainer

STDMETHODIMP COleControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return CreateConnectionPointEnumerator(&eventPoint_, points);
}

STDMETHODIMP COleControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (!point) {
        return E_POINTER;
    }
    if (!IsEqualIID(iid, *typeLib_.events->iid)) {
        *point = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    *point = &eventPoint_;
    // The point is a member of the control, not a new object; the caller gets a reference of its
    // own and has to release it.
    eventPoint_.AddRef();
    return S_OK;
}

} // namespace framework
