// The control's construction, its interface table and IOleObject: the client site, verbs,
// extent and advise sinks.
#include "framework/OleControl.h"

#include "framework/Module.h"
#include "framework/Picture.h"

namespace framework {

// Each interface the control answers, with the base it is reached through. IOleWindow and IPersist
// are inherited along more than one path, so their rows must name one. IUnknown must go on giving
// the same pointer, since COM compares objects by it. The null row ends the table.
const InterfaceEntry COleControl::kInterfaces[] = {
    {&IID_IUnknown, As<IOleObject>},
    {&IID_IOleObject, As<IOleObject>},
    {&IID_IOleWindow, As<IOleInPlaceObject>},
    {&IID_IOleInPlaceObject, As<IOleInPlaceObject>},
    {&IID_IOleInPlaceActiveObject, As<IOleInPlaceActiveObject>},
    {&IID_IOleControl, As<IOleControl>},
    {&IID_IViewObject, As<IViewObject2>},
    {&IID_IViewObject2, As<IViewObject2>},
    {&IID_IPersist, As<IPersistPropertyBag>},
    {&IID_IPersistPropertyBag, As<IPersistPropertyBag>},
    {&IID_IPersistStreamInit, As<IPersistStreamInit>},
    {&IID_IDispatch, As<IDispatch>},
    {&IID_IProvideClassInfo, As<IProvideClassInfo2>},
    {&IID_IProvideClassInfo2, As<IProvideClassInfo2>},
    {&IID_IConnectionPointContainer, As<IConnectionPointContainer>},
    {&IID_ISpecifyPropertyPages, As<ISpecifyPropertyPages>},
    {&IID_IObjectSafety, As<IObjectSafety>},
    {nullptr, nullptr},
};

// Keeps typeLib by reference, so the description must outlive the control, and its events
// interface must be set, as its IID is read here.
COleControl::COleControl(const TypeLibDescription& typeLib, void* values)
    : ComObject(kInterfaces), typeLib_(typeLib), values_(values),
      eventPoint_(this, *typeLib.events->iid) {
    // 100 by 50 pixels at the screen's resolution until the container says otherwise.
    HDC screen = GetDC(nullptr);
    const int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    const int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    // HIMETRIC has 2540 units to the inch: at 96 dpi, 100 by 50 pixels come to about 2646 by 1323.
    extent_.cx = PixelsToHimetric(100, dpiX > 0 ? dpiX : 96);
    extent_.cy = PixelsToHimetric(50, dpiY > 0 ? dpiY : 96);
}

// The derived part is already gone here, so a virtual call made while the window closes reaches
// only this class's version.
COleControl::~COleControl() {
    DestroyControlWindow();
    ReleaseSites();
    eventPoint_.UnadviseAll();
}

// This IID differs from control to control, so it cannot stand in the shared table and is turned
// into IID_IDispatch first.
STDMETHODIMP COleControl::QueryInterface(REFIID iid, void** result) {
    // The control's own dispinterface is its IDispatch.
    if (IsEqualIID(iid, *typeLib_.dispatch->iid)) {
        return ComObject::QueryInterface(IID_IDispatch, result);
    }
    return ComObject::QueryInterface(iid, result);
}

// Drops the in-place site only; the client site is replaced by SetClientSite.
void COleControl::ReleaseSites() {
    inPlaceSite_.Reset();
}

// ---- IOleObject

STDMETHODIMP COleControl::SetClientSite(IOleClientSite* site) {
    // Deactivation calls out to the container, which may release its last reference to the control
    // meanwhile.
    KeepAlive alive(this);
    if (site == clientSite_.get()) {
        return S_OK;
    }
    ComPtr<IOleClientSite> held;
    held.Share(site);
    // A new site, or the container letting go: nothing of the old site may stay in use.
    if (clientSite_) {
        InPlaceDeactivate();
        ReleaseSites();
    }
    // Replaced only now, so that the deactivation above still finds the old site in clientSite_.
    clientSite_ = std::move(held);
    return S_OK;
}

STDMETHODIMP COleControl::GetClientSite(IOleClientSite** site) {
    if (!site) {
        return E_POINTER;
    }
    *site = clientSite_.Copy();
    return S_OK;
}

STDMETHODIMP COleControl::SetHostNames(LPCOLESTR, LPCOLESTR) {
    return S_OK;
}

// Deactivates first, then has the container save a modified control if saveOption is
// OLECLOSE_SAVEIFDIRTY, and tells the advise sinks last.
STDMETHODIMP COleControl::Close(DWORD saveOption) {
    KeepAlive alive(this);
    InPlaceDeactivate();
    if (modified_ && clientSite_ && (saveOption == OLECLOSE_SAVEIFDIRTY)) {
        // A reference of its own: SaveObject runs container code that may call SetClientSite and
        // so empty clientSite_ during the call.
        ComPtr<IOleClientSite> site;
        site.Share(clientSite_.get());
        site->SaveObject();
    }
    if (adviseHolder_) {
        ComPtr<IOleAdviseHolder> holder;
        holder.Share(adviseHolder_.get());
        holder->SendOnClose();
    }
    return S_OK;
}

STDMETHODIMP COleControl::SetMoniker(DWORD, IMoniker*) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::InitFromData(IDataObject*, BOOL, DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::GetClipboardData(DWORD, IDataObject** data) {
    if (data) {
        *data = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                 LPCRECT posRect) {
    KeepAlive alive(this);
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(verb, site, posRect);
    // The window is only hidden, not destroyed, so a later show verb can use it again.
    case OLEIVERB_HIDE:
        UIDeactivate();
        if (GetSafeHwnd()) {
            ShowWindow(GetSafeHwnd(), SW_HIDE);
        }
        return S_OK;
    case OLEIVERB_PROPERTIES: {
        // The properties dialog belongs to the window the caller names or, without one, to the
        // in-place site's window; it stays null when there is neither.
        HWND owner = parent;
        if (!owner && inPlaceSite_) {
            inPlaceSite_->GetWindow(&owner);
        }
        return OnProperties(owner);
    }
    default:
        // Unknown negative verbs fail, while unknown positive ones get a success code:
        // OLEIVERB_OPEN (-2) gives E_NOTIMPL, verb 1 gives OLEOBJ_S_INVALIDVERB.
        return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
    }
}

STDMETHODIMP COleControl::EnumVerbs(IEnumOLEVERB** verbs) {
    // The verbs come from the class's registry entries, so the list depends on how the control was
    // registered.
    return OleRegEnumVerbs(*typeLib_.classId, verbs);
}

STDMETHODIMP COleControl::Update() {
    return S_OK;
}

STDMETHODIMP COleControl::IsUpToDate() {
    return S_OK;
}

STDMETHODIMP COleControl::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

STDMETHODIMP COleControl::GetUserType(DWORD, LPOLESTR* userType) {
    if (!userType) {
        return E_POINTER;
    }
    *userType = nullptr;
    // The string load and the copy may throw, and no exception may leave a COM call. The caller
    // frees the text with CoTaskMemFree.
    try {
        *userType = CoTaskCopy(LoadResourceString(GetUserTypeNameID()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return *userType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP COleControl::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!size) {
        return E_POINTER;
    }
    // A size below zero is none: refused, the extent stays.
    if (size->cx < 0 || size->cy < 0) {
        return E_INVALIDARG;
    }
    // Set even when the size equals the default, because from now on the extent is the container's
    // own and TellShownSize passes it on.
    extentSet_ = true;
    // Repeating the current extent does not mark the control modified, so it causes no needless
    // save.
    if (size->cx != extent_.cx || size->cy != extent_.cy) {
        extent_ = *size;
        SetModifiedFlag(true);
    }
    // The control hears of it with the next rectangle: a container sets the extent and the
    // rectangle one after the other, and the two belong together only then.
    return S_OK;
}

// Does nothing without a window. A client rectangle starts at 0,0, so right and bottom are its
// width and height. Our default extent is reported as zero, since the container never chose it.
void COleControl::TellShownSize() {
    RECT client;
    if (HWND hwnd = GetSafeHwnd(); hwnd && ::GetClientRect(hwnd, &client)) {
        OnShownSizeChanged(SIZE{client.right, client.bottom}, extentSet_ ? extent_ : SIZEL{0, 0});
    }
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!size) {
        return E_POINTER;
    }
    *size = extent_;
    return S_OK;
}

// The holder is made on first use and then keeps the sinks and their connection numbers; Close
// sends its notice through it.
STDMETHODIMP COleControl::Advise(IAdviseSink* sink, DWORD* connection) {
    if (!adviseHolder_) {
        HRESULT hr = CreateOleAdviseHolder(&adviseHolder_);
        if (FAILED(hr)) {
            adviseHolder_.Reset();
            return hr;
        }
    }
    return adviseHolder_->Advise(sink, connection);
}

STDMETHODIMP COleControl::Unadvise(DWORD connection) {
    // Without a holder no connection was ever handed out, so no number can be valid.
    return adviseHolder_ ? adviseHolder_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP COleControl::EnumAdvise(IEnumSTATDATA** advise) {
    if (!advise) {
        return E_POINTER;
    }
    *advise = nullptr;
    // Before any Advise the list is empty, but the caller still gets one to walk.
    if (!adviseHolder_) {
        HRESULT hr = CreateOleAdviseHolder(&adviseHolder_);
        if (FAILED(hr)) {
            adviseHolder_.Reset();
            return hr;
        }
    }
    return adviseHolder_->EnumAdvise(advise);
}

// The aspect is ignored: the derived control's one set of status bits answers for each.
STDMETHODIMP COleControl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) {
        return E_POINTER;
    }
    *status = GetMiscStatus();
    return S_OK;
}

STDMETHODIMP COleControl::SetColorScheme(LOGPALETTE*) {
    return E_NOTIMPL;
}

} // namespace framework
