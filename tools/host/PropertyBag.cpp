/*
 * Serves a fixed list of name and text pairs to a control through IPropertyBag. Read logs the
 * name, searches the list and converts the text to the type the caller asked for; ReadCount later
 * searches that log.
 */
#include "tools/host/PropertyBag.h"

#include <oleauto.h>

namespace tolvane::host {

const framework::InterfaceEntry CParamBag::kInterfaces[] = {
    {&IID_IUnknown, As<IPropertyBag>},
    {&IID_IPropertyBag, As<IPropertyBag>},
    {nullptr, nullptr},
};

CParamBag::CParamBag(Params params) : ComObject(kInterfaces), params_(std::move(params)) {}

STDMETHODIMP CParamBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) {
    if (!name || !value)
        return E_POINTER;
    // Logged before the search, so ReadCount also counts requests for names that are missing.
    reads_.emplace_back(name);
    for (const auto& [key, text] : params_) {
        if (lstrcmpiW(key.c_str(), name) != 0)
            continue;
        // Taken before value is overwritten, since its incoming type is the request: text "12"
        // with VT_I4 asked for comes back as the integer 12. The first matching name wins when
        // there are duplicates.
        VARTYPE wanted = V_VT(value);
        VARIANT bstr;
        VariantInit(&bstr);
        V_VT(&bstr) = VT_BSTR;
        V_BSTR(&bstr) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!V_BSTR(&bstr))
            return E_OUTOFMEMORY;
        if (wanted == VT_EMPTY || wanted == VT_BSTR) {
            *value = bstr; // the caller owns it now
            return S_OK;
        }
        VARIANT converted;
        VariantInit(&converted);
        HRESULT hr = VariantChangeType(&converted, &bstr, 0, wanted);
        VariantClear(&bstr);
        // On a failed conversion the caller's variant stays as it came in.
        if (FAILED(hr)) {
            if (log) {
                EXCEPINFO info = {};
                info.scode = hr;
                log->AddError(name, &info);
            }
            return hr;
        }
        *value = converted;
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CParamBag::Write(LPCOLESTR name, VARIANT* value) {
    return E_ACCESSDENIED;
}

int CParamBag::ReadCount(const std::wstring& name) const {
    int n = 0;
    for (const auto& r : reads_) {
        if (lstrcmpiW(r.c_str(), name.c_str()) == 0)
            ++n;
    }
    return n;
}

} // namespace tolvane::host
