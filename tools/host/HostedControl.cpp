/*
 * Creates a control from its ProgID, loads it with the page's parameters, activates it in place
 * and then drives it by name through IDispatch. Activate builds everything in the order OLE
 * expects and calls Destroy if a required step fails, so a control is either fully up or gone. Two
 * sizes run through the code: PageSize is the unzoomed size, given to the control as its extent,
 * and Size is the zoomed one, used for its rectangle. Size, position and parameters stay in the
 * object, so they can be set before activation and survive Destroy.
 */
#include "tools/host/HostedControl.h"

#include <oleauto.h>
#include <olectl.h>

#include <cstdio>
#include <cwchar>

#include "tools/host/PropertyBag.h"

namespace tolvane::host {
namespace {

template <typename T> void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Names match without regard to case. Only 1 to 8191 is accepted, and text after the digits is
// ignored: "400px" gives 400, while "abc", "0" and "8192" give the fallback.
int ParamAsInt(const HostedControl::Params& params, const wchar_t* name, int fallback) {
    for (const auto& [key, value] : params) {
        if (lstrcmpiW(key.c_str(), name) == 0) {
            wchar_t* end = nullptr;
            long v = std::wcstol(value.c_str(), &end, 10);
            if (end != value.c_str() && v > 0 && v < 8192)
                return static_cast<int>(v);
        }
    }
    return fallback;
}

// HIMETRIC counts hundredths of a millimetre, 2540 to the inch: at 96 dpi, 336 pixels become 8890.
SIZEL PixelsToHimetric(int width, int height) {
    HDC dc = GetDC(nullptr);
    int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    SIZEL s;
    s.cx = MulDiv(width, 2540, dpiX);
    s.cy = MulDiv(height, 2540, dpiY);
    return s;
}

} // namespace

void HostedControl::AddParam(std::wstring name, std::wstring value) {
    for (auto& p : params_) {
        if (lstrcmpiW(p.first.c_str(), name.c_str()) == 0) {
            p.second = std::move(value); // the later param element wins
            return;
        }
    }
    params_.emplace_back(std::move(name), std::move(value));
}

void HostedControl::SetSize(int width, int height) {
    width_ = width;
    height_ = height;
}

// Each side is decided on its own, so a set width can go with a height taken from the parameters.
// With neither set and no parameters the result is 336 x 275.
SIZE HostedControl::PageSize() const {
    // Without a size of its own the control gets the area its player window covers:
    // the picture plus an 8-pixel border each side and the 35-pixel strip below.
    SIZE s;
    s.cx = width_ > 0 ? width_ : ParamAsInt(params_, L"ViewWidth", 320) + 16;
    s.cy = height_ > 0 ? height_ : ParamAsInt(params_, L"ViewHeight", 240) + 35;
    return s;
}

// MulDiv rounds to the nearest pixel: at zoom 150, 336 x 275 becomes 504 x 413.
SIZE HostedControl::Size() const {
    const SIZE page = PageSize();
    return SIZE{MulDiv(page.cx, zoom_, 100), MulDiv(page.cy, zoom_, 100)};
}

// Does nothing if the control already exists. From here on hr carries the first failure past the
// remaining steps to the cleanup at the end.
HRESULT HostedControl::Activate(HWND container, CInPlaceFrame* frame) {
    if (object_)
        return S_OK;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId_.c_str(), &clsid);
    if (FAILED(hr))
        return hr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                          reinterpret_cast<void**>(&object_));
    if (FAILED(hr)) {
        object_ = nullptr;
        return hr;
    }

    SIZE size = Size();
    RECT position = {origin_.x, origin_.y, origin_.x + size.cx, origin_.y + size.cy};
    site_ = new CControlSite(container, frame, position, background_, pageUrl_);

    DWORD misc = 0;
    object_->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // Controls with this flag want their site before they load, so that they can read ambient
    // properties while loading. The others get it after their state is set; each control gets it
    // once.
    const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
    if (siteFirst)
        hr = object_->SetClientSite(static_cast<IOleClientSite*>(site_));

    // The page's param elements, or a fresh start when there are none.
    if (SUCCEEDED(hr)) {
        IPersistPropertyBag* persistBag = nullptr;
        IPersistStreamInit* persistStream = nullptr;
        if (SUCCEEDED(object_->QueryInterface(IID_IPersistPropertyBag,
                                              reinterpret_cast<void**>(&persistBag)))) {
            // A control expects either InitNew or Load, not both, so an empty parameter list must
            // not go through Load.
            if (params_.empty()) {
                hr = persistBag->InitNew();
            } else {
                CParamBag* bag = new CParamBag(params_);
                hr = persistBag->Load(bag, nullptr);
                // Drops only this method's reference; a control that keeps the bag holds its own.
                bag->Release();
            }
            persistBag->Release();
        } else if (SUCCEEDED(object_->QueryInterface(IID_IPersistStreamInit,
                                                     reinterpret_cast<void**>(&persistStream)))) {
            hr = persistStream->InitNew();
            persistStream->Release();
        }
    }
    if (SUCCEEDED(hr) && !siteFirst)
        hr = object_->SetClientSite(static_cast<IOleClientSite*>(site_));
    if (SUCCEEDED(hr)) {
        object_->SetHostNames(L"Tolvane host", nullptr);
        // The extent is the unzoomed size while the rectangle is the zoomed one, so at zoom 150 a
        // control with a 336-pixel extent is given 504 pixels to fill.
        const SIZE page = PageSize();
        SIZEL extent = PixelsToHimetric(page.cx, page.cy);
        object_->SetExtent(DVASPECT_CONTENT, &extent);
        hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_),
                             0, container, &position);
    }
    if (SUCCEEDED(hr)) {
        hr = object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace_));
    }
    if (SUCCEEDED(hr)) {
        site_->SetInPlaceObject(inPlace_);
        hr = inPlace_->GetWindow(&window_);
        // A control that activates without a window of its own counts as a failure, since Place
        // finds the container through window_.
        if (SUCCEEDED(hr) && !window_)
            hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
        // The active object is optional, so its result is not checked; IDispatch is required,
        // because Invoke depends on it.
        object_->QueryInterface(IID_IOleInPlaceActiveObject,
                                reinterpret_cast<void**>(&activeObject_));
        hr = object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_));
    }
    // Connected only after activation, so events fired while loading or activating are not
    // printed.
    if (SUCCEEDED(hr) && eventPrinter_) {
        // As a page with event handlers does; a control without events just has none.
        events_ = new CEventSink(eventPrinter_);
        if (FAILED(events_->Connect(object_))) {
            events_->Release();
            events_ = nullptr;
        }
    }
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    return S_OK;
}

// Also cleans up after an Activate that stopped halfway, so each pointer is tested before use. The
// control is deactivated and closed while its site is still set, since it may call the site on the
// way out; clearing the client site then lets it drop its reference.
void HostedControl::Destroy() {
    if (inPlace_)
        inPlace_->InPlaceDeactivate();
    if (object_) {
        object_->Close(OLECLOSE_NOSAVE);
        object_->SetClientSite(nullptr);
    }
    // Advised until the control is closed, so an event it fired while going would still show.
    if (events_) {
        events_->Disconnect();
        events_->Release();
        events_ = nullptr;
    }
    ReleaseAndClear(dispatch_);
    ReleaseAndClear(activeObject_);
    ReleaseAndClear(inPlace_);
    ReleaseAndClear(object_);
    if (site_) {
        // The site keeps this pointer without a reference and may outlive this call if someone
        // else still holds it, so the pointer is cleared first.
        site_->SetInPlaceObject(nullptr);
        site_->Release();
        site_ = nullptr;
    }
    window_ = nullptr;
}

HRESULT HostedControl::Resize(int width, int height) {
    width_ = width;
    height_ = height;
    return Place();
}

// Before activation this succeeds without doing anything; the stored size and origin take effect
// in Activate.
HRESULT HostedControl::Place() {
    if (!object_ || !inPlace_)
        return S_OK;
    const SIZE shown = Size();
    const SIZE page = PageSize();
    RECT position = {origin_.x, origin_.y, origin_.x + shown.cx, origin_.y + shown.cy};
    // The site is told first, so a control that asks for its position during the calls below gets
    // the new one.
    site_->SetPosition(position);
    SIZEL extent = PixelsToHimetric(page.cx, page.cy);
    object_->SetExtent(DVASPECT_CONTENT, &extent);
    RECT clip;
    HWND container = GetParent(window_);
    GetClientRect(container, &clip);
    return inPlace_->SetObjectRects(&position, &clip);
}

// Looks the member up by name and calls it with at most one argument. A failed lookup returns its
// own code, such as DISP_E_UNKNOWNNAME; failure is written only if the control raised an exception
// with a description.
HRESULT HostedControl::Invoke(const std::wstring& member, WORD kind, const VARIANT* argument,
                              VARIANT* result, std::wstring* failure) {
    if (result)
        VariantInit(result); // a caller that wants no result passes none
    if (!dispatch_)
        return E_UNEXPECTED;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member.c_str());
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;

    // The control works on a copy, which is cleared after the call, so the caller still owns its
    // argument unchanged.
    VARIANT arg;
    VariantInit(&arg);
    if (argument)
        VariantCopy(&arg, const_cast<VARIANT*>(argument));
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {};
    if (argument) {
        params.rgvarg = &arg;
        params.cArgs = 1;
    }
    // IDispatch requires the new value of a property put to be a named argument with the ID
    // DISPID_PROPERTYPUT; without it many controls refuse the call.
    if (kind == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO exception = {};
    UINT argError = 0;
    hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                           kind == DISPATCH_PROPERTYPUT ? nullptr : result, &exception, &argError);
    VariantClear(&arg);
    if (hr == DISP_E_EXCEPTION) {
        // A control may put off filling in the exception texts until asked, so this has to run
        // before the description is read.
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        if (failure && exception.bstrDescription)
            *failure = exception.bstrDescription;
        // The control's own code says more than DISP_E_EXCEPTION, which stays only when scode is
        // zero.
        if (exception.scode)
            hr = exception.scode;
    }
    // The caller of Invoke owns these strings; SysFreeString accepts null, so they are freed on
    // every outcome.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

// Known codes give text and number, so E_FAIL reads "failed (0x80004005)"; others, S_OK included,
// give the number alone.
std::wstring DescribeResult(HRESULT hr) {
    static const struct {
        HRESULT code;
        const wchar_t* text;
    } known[] = {
        {REGDB_E_CLASSNOTREG, L"class not registered"},
        {CO_E_CLASSSTRING, L"no such ProgID in the registry"},
        {REGDB_E_READREGDB, L"the registry could not be read"},
        {DISP_E_UNKNOWNNAME, L"no member of that name"},
        {DISP_E_MEMBERNOTFOUND, L"member not found"},
        {DISP_E_TYPEMISMATCH, L"type mismatch"},
        {DISP_E_OVERFLOW, L"value out of range"},
        {DISP_E_BADPARAMCOUNT, L"wrong number of arguments"},
        {DISP_E_PARAMNOTOPTIONAL, L"argument missing"},
        {DISP_E_BADVARTYPE, L"bad variant type"},
        {E_NOINTERFACE, L"interface not supported"},
        {E_NOTIMPL, L"not implemented"},
        {E_OUTOFMEMORY, L"out of memory"},
        {E_INVALIDARG, L"invalid argument"},
        {E_FAIL, L"failed"},
        {E_UNEXPECTED, L"unexpected"},
        {CLASS_E_CLASSNOTAVAILABLE, L"class not available from the module"},
    };
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    for (const auto& k : known) {
        if (k.code == hr)
            return std::wstring(k.text) + L" (" + code + L")";
    }
    return code;
}

} // namespace tolvane::host
