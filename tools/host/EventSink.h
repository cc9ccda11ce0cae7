// The page's event handlers for one hosted control: advised on the control's default source
// interface (named by IProvideClassInfo2, described by its type information), it names every
// event the control fires and hands it on as one line, "event NAME ARGS" (Windows only).
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <functional>
#include <string>

#include "framework/ComObject.h"
#include "framework/Owners.h"

namespace tolvane::host {

class CEventSink final : public framework::ComObject<IDispatch> {
public:
    using Printer = std::function<void(const std::string&)>;
    explicit CEventSink(Printer print);

    // Advises on the control's default source interface; a failure leaves nothing advised.
    HRESULT Connect(IUnknown* control);
    // Unadvises; events fired afterwards no longer arrive.
    void Disconnect();

    // The one line for an event, from its name and arguments (DISPPARAMS order: last first).
    static std::string FormatEvent(const std::wstring& name, const DISPPARAMS* params);

    STDMETHODIMP QueryInterface(REFIID iid, void** result) override;
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

private:
    ~CEventSink() override;
    static const framework::InterfaceEntry kInterfaces[];

    Printer print_;
    IID events_ = IID_NULL;
    framework::ComPtr<ITypeInfo> eventsInfo_;
    framework::ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

} // namespace tolvane::host
