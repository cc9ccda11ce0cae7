// The object parameters of one hosted control, handed to it through IPropertyBag as a page's
// param elements are (Windows only).
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/ComObject.h"

namespace tolvane::host {

class CParamBag final : public framework::ComObject<IPropertyBag> {
public:
    using Params = std::vector<std::pair<std::wstring, std::wstring>>;
    explicit CParamBag(Params params);

    // IPropertyBag. Read hands the parameter's text as it stands (VT_BSTR), or converted to the
    // type the caller asks for in pVar->vt; E_INVALIDARG when the page gave no such parameter.
    // Names are matched without regard to case, as a browser does.
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
    // The page's parameters are read-only: writes are refused.
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;

    // How many reads asked for each name; for the tests.
    int ReadCount(const std::wstring& name) const;

private:
    ~CParamBag() override = default;
    static const framework::InterfaceEntry kInterfaces[];

    Params params_;
    std::vector<std::wstring> reads_;
};

} // namespace tolvane::host
