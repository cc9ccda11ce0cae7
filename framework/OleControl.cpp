#include "framework/OleControl.h"

#include <oleauto.h>

#include <cstring>
#include <new>
#include <string>

#include "framework/Owners.h"
#include "framework/Module.h"
#include "framework/Picture.h"
#include "framework/OleControlModule.h"

namespace framework {

namespace {

// The superclassed window classes made so far (a module has few: one per base class).
struct WindowClass {
    wchar_t base[64];
    wchar_t name[96];
    WNDPROC baseProc;
    int extraOffset; // where the owning control is kept in the window's extra bytes
    ATOM atom;
};
WindowClass g_classes[4];
int g_classCount = 0;

const WindowClass* FindClassOf(HWND hwnd) {
    const ATOM atom = static_cast<ATOM>(GetClassLongPtrW(hwnd, GCW_ATOM));
    for (int i = 0; i < g_classCount; ++i) {
        if (g_classes[i].atom == atom) {
            return &g_classes[i];
        }
    }
    return nullptr;
}

} // namespace

void OleUnregisterWindowClasses() {
    for (int i = 0; i < g_classCount; ++i) {
        UnregisterClassW(g_classes[i].name, GetResourceModule());
    }
    g_classCount = 0;
}

COleControl::COleControl(const TypeLibDescription& typeLib)
    : typeLib_(typeLib), eventPoint_(this, *typeLib.events->iid) {
    // 100 by 50 pixels at the screen's resolution until the container says otherwise.
    HDC screen = GetDC(nullptr);
    const int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    const int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    extent_.cx = PixelsToHimetric(100, dpiX > 0 ? dpiX : 96);
    extent_.cy = PixelsToHimetric(50, dpiY > 0 ? dpiY : 96);
    OleModuleAddObject();
}

COleControl::~COleControl() {
    DestroyControlWindow();
    ReleaseSites();
    if (clientSite_) {
        clientSite_->Release();
        clientSite_ = nullptr;
    }
    eventPoint_.UnadviseAll();
    if (adviseHolder_) {
        adviseHolder_->Release();
    }
    if (viewSink_) {
        viewSink_->Release();
    }
    if (typeLibCache_) {
        typeLibCache_->Release();
    }
    OleModuleReleaseObject();
}

// ---- IUnknown

STDMETHODIMP COleControl::QueryInterface(REFIID iid, void** result) {
    if (!result) {
        return E_POINTER;
    }
    void* p = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject)) {
        p = static_cast<IOleObject*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceObject)) {
        p = static_cast<IOleInPlaceObject*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) {
        p = static_cast<IOleInPlaceActiveObject*>(this);
    } else if (IsEqualIID(iid, IID_IOleControl)) {
        p = static_cast<IOleControl*>(this);
    } else if (IsEqualIID(iid, IID_IViewObject) || IsEqualIID(iid, IID_IViewObject2)) {
        p = static_cast<IViewObject2*>(this);
    } else if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IPersistPropertyBag)) {
        p = static_cast<IPersistPropertyBag*>(this);
    } else if (IsEqualIID(iid, IID_IPersistStreamInit)) {
        p = static_cast<IPersistStreamInit*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, *typeLib_.dispatch->iid)) {
        p = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2)) {
        p = static_cast<IProvideClassInfo2*>(this);
    } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
        p = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(iid, IID_ISpecifyPropertyPages)) {
        p = static_cast<ISpecifyPropertyPages*>(this);
    } else if (IsEqualIID(iid, IID_IObjectSafety)) {
        p = static_cast<IObjectSafety*>(this);
    }
    *result = p;
    if (!p) {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) COleControl::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) COleControl::Release() {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
        delete this;
    }
    return static_cast<ULONG>(n);
}

// ---- IOleObject

STDMETHODIMP COleControl::SetClientSite(IOleClientSite* site) {
    if (site == clientSite_) {
        return S_OK;
    }
    if (site) {
        site->AddRef();
    }
    if (!site) {
        // The container is letting go: nothing of the old site may stay in use.
        InPlaceDeactivate();
        ReleaseSites();
    }
    if (clientSite_) {
        clientSite_->Release();
    }
    clientSite_ = site;
    return S_OK;
}

STDMETHODIMP COleControl::GetClientSite(IOleClientSite** site) {
    if (!site) {
        return E_POINTER;
    }
    *site = clientSite_;
    if (clientSite_) {
        clientSite_->AddRef();
    }
    return S_OK;
}

STDMETHODIMP COleControl::SetHostNames(LPCOLESTR, LPCOLESTR) {
    return S_OK;
}

STDMETHODIMP COleControl::Close(DWORD saveOption) {
    InPlaceDeactivate();
    if (modified_ && clientSite_ && (saveOption == OLECLOSE_SAVEIFDIRTY)) {
        clientSite_->SaveObject();
    }
    if (adviseHolder_) {
        adviseHolder_->SendOnClose();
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
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(verb, site, posRect);
    case OLEIVERB_HIDE:
        UIDeactivate();
        if (hwnd_) {
            ShowWindow(hwnd_, SW_HIDE);
        }
        return S_OK;
    case OLEIVERB_PROPERTIES: {
        HWND owner = parent;
        if (!owner && inPlaceSite_) {
            inPlaceSite_->GetWindow(&owner);
        }
        return OnProperties(owner);
    }
    default:
        return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
    }
}

STDMETHODIMP COleControl::EnumVerbs(IEnumOLEVERB** verbs) {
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
    *userType = CoTaskCopy(LoadResourceString(GetUserTypeNameID()));
    return *userType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP COleControl::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!size) {
        return E_POINTER;
    }
    if (size->cx != extent_.cx || size->cy != extent_.cy) {
        extent_ = *size;
        SetModifiedFlag(true);
    }
    return S_OK;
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

STDMETHODIMP COleControl::Advise(IAdviseSink* sink, DWORD* connection) {
    if (!adviseHolder_) {
        HRESULT hr = CreateOleAdviseHolder(&adviseHolder_);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return adviseHolder_->Advise(sink, connection);
}

STDMETHODIMP COleControl::Unadvise(DWORD connection) {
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
            adviseHolder_ = nullptr;
            return hr;
        }
    }
    return adviseHolder_->EnumAdvise(advise);
}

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

// ---- activation

HRESULT COleControl::InPlaceActivate(LONG verb, IOleClientSite* site, LPCRECT posRect) {
    // A container that names its site only here gets the same service as one that set it first.
    if (!clientSite_ && site) {
        SetClientSite(site);
    }
    if (!clientSite_) {
        return E_UNEXPECTED;
    }
    if (!inPlaceSite_) {
        if (FAILED(clientSite_->QueryInterface(IID_IOleInPlaceSite,
                                               reinterpret_cast<void**>(&inPlaceSite_)))) {
            inPlaceSite_ = nullptr;
            return E_NOINTERFACE;
        }
    }
    if (!inPlaceActive_) {
        if (inPlaceSite_->CanInPlaceActivate() != S_OK) {
            return E_FAIL;
        }
        inPlaceSite_->OnInPlaceActivate();
        inPlaceActive_ = true;
    }

    HWND parent = nullptr;
    if (FAILED(inPlaceSite_->GetWindow(&parent)) || !parent) {
        InPlaceDeactivate();
        return E_FAIL;
    }
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT pos = {0, 0, 0, 0};
    RECT clip = {0, 0, 0, 0};
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof(frameInfo);
    if (FAILED(inPlaceSite_->GetWindowContext(&frame, &document, &pos, &clip, &frameInfo))) {
        frame.Reset();
        document.Reset();
    }
    if (posRect) {
        pos = *posRect;
    }
    if (!hwnd_) {
        HRESULT hr = CreateControlWindow(parent, pos);
        if (FAILED(hr)) {
            InPlaceDeactivate();
            return hr;
        }
        // The container drew the inactive control there; unless the control draws the same
        // picture when active (noFlickerActivate), that area is repainted.
        if (!(GetControlFlags() & noFlickerActivate)) {
            InvalidateRect(parent, &pos, TRUE);
        }
    } else {
        if (GetParent(hwnd_) != parent) {
            SetParent(hwnd_, parent);
        }
        SetWindowPos(hwnd_, nullptr, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(hwnd_, SW_SHOW);

    if (verb != OLEIVERB_INPLACEACTIVATE && !uiActive_) {
        uiActive_ = true;
        inPlaceSite_->OnUIActivate();
        if (frame) {
            frame->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
            frame->SetBorderSpace(nullptr);
        }
        if (document) {
            document->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
            document->SetBorderSpace(nullptr);
        }
        if (GetFocus() != hwnd_ && !IsChild(hwnd_, GetFocus())) {
            SetFocus(hwnd_);
        }
    }
    return S_OK;
}

HRESULT COleControl::CreateControlWindow(HWND parent, const RECT& pos) {
    CREATESTRUCTW cs = {};
    cs.lpszClass = L"";
    cs.style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    cs.hwndParent = parent;
    cs.hInstance = GetResourceModule();
    cs.x = pos.left;
    cs.y = pos.top;
    cs.cx = pos.right - pos.left;
    cs.cy = pos.bottom - pos.top;
    if (!PreCreateWindow(cs)) {
        return E_FAIL;
    }
    const wchar_t* className = RegisterWindowClass(cs.lpszClass, &baseProc_);
    if (!className) {
        return E_FAIL;
    }
    HWND hwnd =
        CreateWindowExW(cs.dwExStyle, className, cs.lpszName ? cs.lpszName : L"", cs.style, cs.x,
                        cs.y, cs.cx, cs.cy, parent, nullptr, GetResourceModule(), this);
    if (!hwnd) {
        hwnd_ = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

void COleControl::DestroyControlWindow() {
    if (hwnd_) {
        DestroyWindow(hwnd_); // WM_NCDESTROY clears hwnd_
        hwnd_ = nullptr;
    }
}

const wchar_t* COleControl::RegisterWindowClass(const wchar_t* baseClass, WNDPROC* baseProc) {
    for (int i = 0; i < g_classCount; ++i) {
        if (_wcsicmp(g_classes[i].base, baseClass) == 0) {
            *baseProc = g_classes[i].baseProc;
            return g_classes[i].name;
        }
    }
    if (g_classCount == static_cast<int>(sizeof(g_classes) / sizeof(g_classes[0])) ||
        wcslen(baseClass) >= sizeof(g_classes[0].base) / sizeof(wchar_t)) {
        return nullptr;
    }
    WindowClass& c = g_classes[g_classCount];
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (*baseClass) {
        if (!GetClassInfoExW(nullptr, baseClass, &wc)) {
            return nullptr;
        }
        c.baseProc = wc.lpfnWndProc;
    } else {
        wc.style = CS_DBLCLKS;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.baseProc = ::DefWindowProcW;
    }
    wcscpy(c.base, baseClass);
    swprintf(c.name, sizeof(c.name) / sizeof(wchar_t), L"OleControl.%ls.%p",
             *baseClass ? baseClass : L"Window", static_cast<void*>(GetResourceModule()));
    c.extraOffset = wc.cbWndExtra;
    wc.cbWndExtra += sizeof(LONG_PTR);
    wc.lpfnWndProc = ControlWindowProc;
    wc.hInstance = GetResourceModule();
    wc.lpszClassName = c.name;
    wc.style &= ~CS_GLOBALCLASS;
    c.atom = RegisterClassExW(&wc);
    if (!c.atom) {
        return nullptr;
    }
    ++g_classCount;
    *baseProc = c.baseProc;
    return c.name;
}

LRESULT CALLBACK COleControl::ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    const WindowClass* wc = FindClassOf(hwnd);
    if (!wc) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    COleControl* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<COleControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, wc->extraOffset, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<COleControl*>(GetWindowLongPtrW(hwnd, wc->extraOffset));
    }
    if (!self) {
        return CallWindowProcW(wc->baseProc, hwnd, message, wParam, lParam);
    }
    const LRESULT result = self->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, wc->extraOffset, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

LRESULT COleControl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(baseProc_ ? baseProc_ : ::DefWindowProcW, hwnd_, message, wParam,
                           lParam);
}

LRESULT COleControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
    case WM_ERASEBKGND:
        return 1; // OnDraw paints the whole control
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(hwnd_, &ps);
        RECT client;
        GetClientRect(hwnd_, &client);
        OnDraw(dc, client, wParam ? client : ps.rcPaint);
        if (!wParam) {
            EndPaint(hwnd_, &ps);
        }
        return 0;
    }
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

int COleControl::OnCreate(CREATESTRUCTW*) {
    return DefWindowProc(WM_CREATE, 0, 0) == -1 ? -1 : 0;
}

bool COleControl::PreCreateWindow(CREATESTRUCTW&) {
    return true;
}

void COleControl::DoSuperclassPaint(HDC dc, const RECT& bounds) {
    if (!hwnd_ || !IsSubclassedControl() || !baseProc_) {
        return;
    }
    POINT old;
    SetViewportOrgEx(dc, bounds.left, bounds.top, &old);
    CallWindowProcW(baseProc_, hwnd_, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

void COleControl::OnDraw(HDC, const RECT&, const RECT&) {}

OLE_COLOR COleControl::AmbientBackColor() {
    OLE_COLOR color = 0x80000000 | COLOR_WINDOW;
    ComPtr<IDispatch> ambient;
    if (clientSite_ && SUCCEEDED(clientSite_->QueryInterface(IID_IDispatch, ambient.Out())) &&
        ambient) {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(ambient->Invoke(DISPID_AMBIENT_BACKCOLOR, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr))) {
            VARIANT u;
            VariantInit(&u);
            if (SUCCEEDED(VariantChangeType(&u, &v, 0, VT_UI4))) {
                color = V_UI4(&u);
            }
        }
        VariantClear(&v);
    }
    return color;
}

COLORREF COleControl::TranslateColor(OLE_COLOR color, HPALETTE palette) {
    COLORREF result = RGB(0, 0, 0);
    if (FAILED(OleTranslateColor(color, palette, &result))) {
        result = GetSysColor(COLOR_WINDOW);
    }
    return result;
}

HRESULT COleControl::OnProperties(HWND parent) {
    std::vector<CLSID> pages = GetPropPageIDs();
    if (pages.empty()) {
        return S_OK;
    }
    const std::wstring caption = LoadResourceString(GetUserTypeNameID());
    IUnknown* object = static_cast<IOleObject*>(this);
    return OleCreatePropertyFrame(parent, 0, 0, caption.c_str(), 1, &object,
                                  static_cast<ULONG>(pages.size()), pages.data(),
                                  GetUserDefaultLCID(), 0, nullptr);
}

// ---- IOleInPlaceObject

STDMETHODIMP COleControl::GetWindow(HWND* hwnd) {
    if (!hwnd) {
        return E_POINTER;
    }
    *hwnd = hwnd_;
    return hwnd_ ? S_OK : E_FAIL;
}

STDMETHODIMP COleControl::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::InPlaceDeactivate() {
    if (!inPlaceActive_) {
        return S_OK;
    }
    UIDeactivate();
    inPlaceActive_ = false;
    DestroyControlWindow();
    if (inPlaceSite_) {
        inPlaceSite_->OnInPlaceDeactivate();
    }
    return S_OK;
}

STDMETHODIMP COleControl::UIDeactivate() {
    if (!uiActive_) {
        return S_OK;
    }
    uiActive_ = false;
    if (inPlaceSite_) {
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT pos, clip;
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof(frameInfo);
        if (SUCCEEDED(inPlaceSite_->GetWindowContext(&frame, &document, &pos, &clip, &frameInfo))) {
            if (document) {
                document->SetActiveObject(nullptr, nullptr);
            }
            if (frame) {
                frame->SetActiveObject(nullptr, nullptr);
            }
        }
        inPlaceSite_->OnUIDeactivate(FALSE);
    }
    return S_OK;
}

STDMETHODIMP COleControl::SetObjectRects(LPCRECT posRect, LPCRECT) {
    if (!posRect) {
        return E_POINTER;
    }
    if (hwnd_) {
        SetWindowPos(hwnd_, nullptr, posRect->left, posRect->top, posRect->right - posRect->left,
                     posRect->bottom - posRect->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return S_OK;
}

STDMETHODIMP COleControl::ReactivateAndUndo() {
    return INPLACE_E_NOTUNDOABLE;
}

// ---- IOleInPlaceActiveObject

STDMETHODIMP COleControl::TranslateAccelerator(LPMSG) {
    return S_FALSE;
}

STDMETHODIMP COleControl::OnFrameWindowActivate(BOOL) {
    return S_OK;
}

STDMETHODIMP COleControl::OnDocWindowActivate(BOOL) {
    return S_OK;
}

STDMETHODIMP COleControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
    return S_OK;
}

STDMETHODIMP COleControl::EnableModeless(BOOL) {
    return S_OK;
}

// ---- IOleControl

STDMETHODIMP COleControl::GetControlInfo(CONTROLINFO* info) {
    if (!info) {
        return E_POINTER;
    }
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP COleControl::OnMnemonic(MSG*) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::OnAmbientPropertyChange(DISPID) {
    if (hwnd_) {
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
    return S_OK;
}

STDMETHODIMP COleControl::FreezeEvents(BOOL freeze) {
    freezeCount_ += freeze ? 1 : (freezeCount_ > 0 ? -1 : 0);
    return S_OK;
}

// ---- IViewObject2

STDMETHODIMP COleControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDC,
                               LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                               ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!drawDC) {
        return E_INVALIDARG;
    }
    RECT rc;
    if (bounds) {
        rc = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    } else if (hwnd_) {
        GetClientRect(hwnd_, &rc);
    } else {
        return E_INVALIDARG;
    }
    // With clipPaintDC, nothing is drawn outside the bounds the container gave us.
    const bool clip = (GetControlFlags() & clipPaintDC) != 0;
    const int saved = clip ? SaveDC(drawDC) : 0;
    if (clip) {
        IntersectClipRect(drawDC, rc.left, rc.top, rc.right, rc.bottom);
    }
    OnDraw(drawDC, rc, rc);
    if (saved) {
        RestoreDC(drawDC, saved);
    }
    return S_OK;
}

STDMETHODIMP COleControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                      LOGPALETTE** colors) {
    if (colors) {
        *colors = nullptr;
    }
    return S_FALSE;
}

STDMETHODIMP COleControl::Freeze(DWORD, LONG, void*, DWORD*) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::Unfreeze(DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    if (sink) {
        sink->AddRef();
    }
    if (viewSink_) {
        viewSink_->Release();
    }
    viewSink_ = sink;
    viewAspects_ = aspects;
    viewFlags_ = flags;
    return S_OK;
}

STDMETHODIMP COleControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects) {
        *aspects = viewAspects_;
    }
    if (flags) {
        *flags = viewFlags_;
    }
    if (sink) {
        *sink = viewSink_;
        if (viewSink_) {
            viewSink_->AddRef();
        }
    }
    return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
    return GetExtent(aspect, size);
}

// ---- persistence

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
    }
    return px.Status();
}

bool COleControl::ExchangeVersion(CPropExchange* px, DWORD version, bool convert) {
    DWORD v = version;
    return px->ExchangeVersion(v, version, convert);
}

void COleControl::DoPropExchange(CPropExchange* px) {
    int32_t cx = extent_.cx;
    int32_t cy = extent_.cy;
    int32_t stockProps = 0; // this base has no stock properties
    const bool gotX = PX_Long(px, L"_ExtentX", cx);
    const bool gotY = PX_Long(px, L"_ExtentY", cy);
    PX_Long(px, L"_StockProps", stockProps);
    if (px->IsLoading() && gotX && gotY && cx > 0 && cy > 0) {
        extent_.cx = cx;
        extent_.cy = cy;
    }
}

void COleControl::OnResetState() {}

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
    HRESULT hr = Exchange(px);
    modified_ = false;
    if (hwnd_) {
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
    return hr;
}

STDMETHODIMP COleControl::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    if (!bag) {
        return E_POINTER;
    }
    CPropBagExchange px(bag, nullptr, false);
    HRESULT hr = Exchange(px);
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
    HRESULT hr = Exchange(px);
    modified_ = false;
    if (hwnd_) {
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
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
    CStreamExchange px(nullptr, false);
    HRESULT hr = Exchange(px);
    size->QuadPart = px.ByteCount();
    return hr;
}

// ---- IDispatch

HRESULT COleControl::LoadTypeLib(ITypeLib** lib) {
    if (!typeLibCache_) {
        // Registered first (as containers find it); the module's own copy otherwise.
        if (FAILED(LoadRegTypeLib(*typeLib_.libraryId, typeLib_.majorVersion, typeLib_.minorVersion,
                                  typeLib_.lcid, &typeLibCache_))) {
            typeLibCache_ = nullptr;
            wchar_t path[MAX_PATH];
            DWORD n = GetModuleFileNameW(GetResourceModule(), path, MAX_PATH);
            if (n == 0 || n >= MAX_PATH) {
                return TYPE_E_CANTLOADLIBRARY;
            }
            HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &typeLibCache_);
            if (FAILED(hr)) {
                typeLibCache_ = nullptr;
                return hr;
            }
        }
    }
    *lib = typeLibCache_;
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
    AddRef();
    HRESULT hr;
    try {
        hr = TableInvoke(*typeLib_.dispatch, *this, id, flags, params, result, argError);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    Release();
    return hr;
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
    eventPoint_.AddRef();
    return S_OK;
}

// ---- ISpecifyPropertyPages

STDMETHODIMP COleControl::GetPages(CAUUID* pages) {
    if (!pages) {
        return E_POINTER;
    }
    pages->cElems = 0;
    pages->pElems = nullptr;
    std::vector<CLSID> ids = GetPropPageIDs();
    if (ids.empty()) {
        return S_OK;
    }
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
    safetyOptions_ = (safetyOptions_ & ~mask) | (enabled & mask);
    return S_OK;
}

void COleControl::ReleaseSites() {
    if (inPlaceSite_) {
        inPlaceSite_->Release();
        inPlaceSite_ = nullptr;
    }
}

} // namespace framework
