/*
 * Turns the events a control fires into printed text lines. Connect asks the control for the IID
 * of its default event interface, keeps that interface's type information if it can be had, and
 * advises this object on the matching connection point. From then on the control calls Invoke with
 * a DISPID, which becomes a name through the type information and goes through FormatEvent to the
 * printer. The IID read in Connect also decides what QueryInterface answers to, so it has to be
 * known before Advise.
 */
#include "tools/host/EventSink.h"

#include <oleauto.h>

#include <utility>

#include "tools/host/WideText.h"

namespace tolvane::host {

using framework::ComPtr;

const framework::InterfaceEntry CEventSink::kInterfaces[] = {
    {&IID_IUnknown, As<IDispatch>},
    {&IID_IDispatch, As<IDispatch>},
    {},
};

CEventSink::CEventSink(Printer print) : ComObject(kInterfaces), print_(std::move(print)) {}

CEventSink::~CEventSink() = default;

HRESULT CEventSink::Connect(IUnknown* control) {
    Disconnect();
    ComPtr<IProvideClassInfo2> classInfo2;
    ComPtr<IProvideClassInfo> classInfo;
    HRESULT hr = control->QueryInterface(IID_IProvideClassInfo2, classInfo2.Out());
    if (FAILED(hr)) {
        return hr;
    }
    // Stored in the member, not a local: the connection point may ask this sink for exactly this
    // IID during Advise below.
    hr = classInfo2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events_);
    if (FAILED(hr)) {
        return hr;
    }
    // The event interface's description names the events: from the class's source interface.
    ComPtr<ITypeInfo> coclass;
    // Type information is optional: without it the sink still connects, and Invoke prints numbers
    // in place of names.
    if (SUCCEEDED(classInfo2->GetClassInfo(&coclass))) {
        ComPtr<ITypeLib> lib;
        UINT index = 0;
        if (SUCCEEDED(coclass->GetContainingTypeLib(&lib, &index))) {
            lib->GetTypeInfoOfGuid(events_, &eventsInfo_);
        }
    }
    ComPtr<IConnectionPointContainer> container;
    hr = control->QueryInterface(IID_IConnectionPointContainer, container.Out());
    if (SUCCEEDED(hr)) {
        hr = container->FindConnectionPoint(events_, &point_);
    }
    if (SUCCEEDED(hr)) {
        hr = point_->Advise(static_cast<IDispatch*>(this), &cookie_);
    }
    if (FAILED(hr)) {
        point_.Reset();
        cookie_ = 0;
    }
    return hr;
}

void CEventSink::Disconnect() {
    // A zero cookie means no advise is in force, so calling this twice, or before Connect, does
    // nothing.
    if (point_ && cookie_) {
        point_->Unadvise(cookie_);
    }
    cookie_ = 0;
    point_.Reset();
}

std::string CEventSink::FormatEvent(const std::wstring& name, const DISPPARAMS* params) {
    std::string line = "event " + Narrow(name);
    const UINT count = params ? params->cArgs : 0;
    // rgvarg holds the last argument first, so counting down restores the written order: with two
    // arguments i is 1, then 0. An argument that has no text form prints as a question mark and
    // keeps its place.
    for (UINT i = count; i-- > 0;) {
        VARIANT text;
        VariantInit(&text);
        if (SUCCEEDED(VariantChangeType(&text, &params->rgvarg[i], VARIANT_ALPHABOOL, VT_BSTR))) {
            line += " " + Narrow(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
        } else {
            line += " ?";
        }
        VariantClear(&text);
    }
    return line;
}

STDMETHODIMP CEventSink::QueryInterface(REFIID iid, void** result) {
    // The event interface is a dispatch interface: this object answers for it.
    if (result && !IsEqualIID(events_, IID_NULL) && IsEqualIID(iid, events_)) {
        *result = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(iid, result);
}

STDMETHODIMP CEventSink::GetTypeInfoCount(UINT* count) {
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

STDMETHODIMP CEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

STDMETHODIMP CEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO*, UINT*) {
    if (result) {
        VariantInit(result);
    }
    // The fallback name: DISPID 7 without a description prints as #7.
    std::wstring name = L"#" + std::to_wstring(id);
    if (eventsInfo_) {
        BSTR found = nullptr;
        UINT names = 0;
        if (SUCCEEDED(eventsInfo_->GetNames(id, &found, 1, &names)) && names == 1 && found) {
            name.assign(found, SysStringLen(found));
        }
        SysFreeString(found);
    }
    if (print_) {
        print_(FormatEvent(name, params));
    }
    return S_OK;
}

} // namespace tolvane::host
